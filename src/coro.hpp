#pragma once
// Included by files that define Asio coroutines. GCC 12 misreads the sized
// delete of Asio's recycled coroutine frames as a mismatch with their
// allocation (a false -Wmismatched-new-delete on some coroutine bodies);
// the frames are allocated and freed by the same Asio allocator.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
