#pragma once
// The density that the desktop asks windows to be drawn for, in dots per inch.
//
// On X: Xft.dpi from the X resources when they set it (GNOME, KDE and xrdb state a scaled desktop
// so), else the screen's own, its height in pixels over its height in inches; 96 when neither
// says. The toolkit's display must be open. On Windows: LOGPIXELSY of the screen, which is the
// desktop's scale for a program whose manifest declares it aware of the density (and 96 for
// one that does not, which Windows then scales as a whole).
int DesktopDpi();
