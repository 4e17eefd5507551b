// The bitmaps that Java's ImageIO writes, for the tests: each kind of a picture, and Java's own
// reading of it back as a PNG file.
//
//   java tests/support/java_bitmaps.java SOURCE.png FOLDER
//
// writes FOLDER/KIND.bmp and FOLDER/KIND-read.png for each kind: "indexed" (8 bits, 256 colours),
// "indexed216" (8 bits, a palette of 216 colours under a header that counts 0), BI_RLE8, BI_RLE4,
// BI_JPEG and BI_PNG. A kind that Java fails to write is named on standard output and left out.
import java.awt.image.BufferedImage;
import java.awt.image.DataBuffer;
import java.awt.image.IndexColorModel;
import java.io.File;
import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageWriter;
import javax.imageio.stream.ImageOutputStream;

class JavaBitmaps {
    public static void main(String[] args) throws Exception {
        BufferedImage source = ImageIO.read(new File(args[0]));
        File folder = new File(args[1]);
        String[] kinds = {"indexed", "indexed216", "BI_RLE8", "BI_RLE4", "BI_JPEG", "BI_PNG"};
        for (String kind : kinds) {
            File bitmap = new File(folder, kind + ".bmp");
            bitmap.delete();
            ImageWriter writer = ImageIO.getImageWritersByFormatName("bmp").next();
            ImageWriteParam param = writer.getDefaultWriteParam();
            if (kind.startsWith("BI_")) {
                param.setCompressionMode(ImageWriteParam.MODE_EXPLICIT);
                param.setCompressionType(kind);
            }
            try (ImageOutputStream out = ImageIO.createImageOutputStream(bitmap)) {
                writer.setOutput(out);
                writer.write(null, new IIOImage(imageFor(kind, source), null, null), param);
            } catch (RuntimeException failure) {  // Java's RLE4 writer fails on a picture one pixel wide
                bitmap.delete();
                System.out.println(kind + ": not written: " + failure);
                continue;
            }
            ImageIO.write(copy(ImageIO.read(bitmap), BufferedImage.TYPE_INT_RGB), "png", new File(folder, kind + "-read.png"));
        }
    }

    static BufferedImage imageFor(String kind, BufferedImage source) {
        switch (kind) {
            case "indexed":
            case "BI_RLE8": return copy(source, BufferedImage.TYPE_BYTE_INDEXED);
            case "indexed216": return paletted(source, 8, 216);
            case "BI_RLE4": return paletted(source, 4, 16);
            default: return copy(source, BufferedImage.TYPE_3BYTE_BGR);
        }
    }

    // The picture in a palette of count colours: a cube of levels, then greys.
    static BufferedImage paletted(BufferedImage source, int bits, int count) {
        int[] colours = new int[count];
        int levels = count == 216 ? 6 : 2;
        for (int i = 0; i < count; ++i) {
            if (i < levels * levels * levels) {
                int step = 255 / (levels - 1);
                colours[i] = (i / (levels * levels)) * step << 16 | (i / levels % levels) * step << 8 | (i % levels) * step;
            } else {
                int grey = (i - 8) * 255 / (count - 8);
                colours[i] = grey << 16 | grey << 8 | grey;
            }
        }
        IndexColorModel model = new IndexColorModel(bits, count, colours, 0, false, -1, DataBuffer.TYPE_BYTE);
        int type = bits == 8 ? BufferedImage.TYPE_BYTE_INDEXED : BufferedImage.TYPE_BYTE_BINARY;
        BufferedImage image = new BufferedImage(source.getWidth(), source.getHeight(), type, model);
        image.getGraphics().drawImage(source, 0, 0, null);
        return image;
    }

    static BufferedImage copy(BufferedImage image, int type) {
        BufferedImage result = new BufferedImage(image.getWidth(), image.getHeight(), type);
        result.getGraphics().drawImage(image, 0, 0, null);
        return result;
    }
}
