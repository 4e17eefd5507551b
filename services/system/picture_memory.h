#pragma once
#include <cstddef>

// How the C library's allocator treats picture-sized memory.
//
// By default glibc gives every block of more than 128 KiB its own mapping and returns it to the
// kernel when it is freed, and it trims the heap's free top soon after. A picture of 1024 x 768
// is a few such blocks (DevIL's pixels, the copy its JPEG writer converts, the file buffers),
// so every picture of an export faults all of its memory in anew, page by page: as much time in
// the kernel as libjpeg spends encoding.

// Keeps freed blocks of up to 32 MiB in the heap for the next picture to reuse, and the heap's
// free top with them. A larger block still gets a mapping of its own and goes back as soon as
// it is freed, so the memory kept never exceeds what the largest such pictures used at once.
// Set once, before the first picture.
void KeepPictureMemoryForReuse();

// In a worker process, which converts one picture after another for as long as it lives: blocks
// come from the heap, and what is freed stays there until the worker ends (up to 2 GiB of free
// heap, glibc's largest trim threshold); the parent counts what the worker keeps, the memory of
// its largest picture, for as long as the worker lives. A worker forked from a thread other than
// the main one allocates from that thread's arena, whose heaps hold blocks of up to 64 MiB: a
// larger block still gets a mapping of its own there, which is why a picture's own blocks come
// from TakePictureMemory below.
void KeepFreedMemoryInWorker();

// --- Blocks for pictures. ---
//
// A picture's large blocks (DevIL's pixels and the copies its JPEG writer makes, a bitmap
// file's bytes) are megabytes each, and faulting them in 4 KiB page by page costs more than
// filling them: the 72 MB of a 6000 x 4000 photo are 18,000 faults. Blocks from a megabyte up
// are asked of the kernel in huge pages where it offers them, and a freed one is kept for the
// next picture, which is most often of the same size. Smaller blocks are the C library's,
// untouched.
//
// Every block is one of the C library's, so a block that some code gives back with free() rather
// than GivePictureMemoryBack() is still freed correctly; it is then only not kept.

// A block of at least the bytes asked for, or nullptr when the system has no memory for it.
void* TakePictureMemory(std::size_t bytes);

// Takes back a block of TakePictureMemory's, or any block of the C library's; nullptr is ignored.
void GivePictureMemoryBack(const void* block);

// The kept blocks go back to the C library: when the image library is shut down, and when the
// memory a new picture needs cannot be had beside them.
void ReleaseKeptPictureMemory();

// The bytes of the blocks kept for reuse.
std::size_t KeptPictureMemoryBytes();
