#pragma once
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

// In a worker process, which converts one picture after another for as long as it lives: every
// block, however large, comes from the heap, and what is freed stays there until the worker ends
// (up to 2 GiB of free heap, glibc's largest trim threshold). A run of photos then reuses the
// memory of the first instead of faulting each one's pages in anew; the parent counts what the
// worker keeps, the memory of its largest picture, for as long as the worker lives.
void KeepFreedMemoryInWorker();
