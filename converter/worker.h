// kestin's worker thread: it owns the exchange file, FreeImage's initialisation and the open
// job, and carries out the page producer's commands one at a time. The user-interface thread
// only starts it and receives the WM_DESTROY it posts to the main window when it ends.
#ifndef KESTIN_CONVERTER_WORKER_H
#define KESTIN_CONVERTER_WORKER_H

#include "exchange.h"

// Starts converter_worker_thread on a new thread with the main window as its parameter. The
// worker closes the handle when it ends; the caller must not use it after that.
HANDLE start_worker_thread(HWND window);

// The worker's whole life: opens the exchange file, answers commands until "QUIT" (or until the
// file cannot be opened), then closes its handles, de-initialises FreeImage and posts WM_DESTROY
// to the window. Returns 0.
DWORD WINAPI converter_worker_thread(LPVOID window);

// Takes the instance lock (EXCHANGE_INSTANCE_LOCK_NAME, held exclusively until the worker
// ends), then creates the exchange file and keeps its handle. When another kestin holds the
// lock, or the file cannot be made, writes one English line on standard error naming the lock
// or the exchange file and why, shows the message box and returns 0 with the exchange file
// untouched (the exit code says which: KESTIN_EXIT_BUSY or KESTIN_EXIT_FAILED); else 1.
int exchange_open(void);
// The program's exit code as the worker's end leaves it: KESTIN_EXIT_OK after "QUIT", or why
// the start failed.
int converter_worker_exit_code(void);
// Sets "DONE" in the worker's block and writes the block back, retrying a failed write.
DWORD exchange_signal_done(void);
// Parameter lookups in the block the worker read last (see exchange_find_param).
int exchange_get_param(LPCWSTR name, LPWSTR value);
int exchange_get_int_param(LPCWSTR name, int32_t* number);
// Closes the worker's thread handle and the exchange file, each when present.
void converter_close_handles(void);

// What the worker does between reading a block and answering it, for tests and fuzzing: the
// block becomes the worker's block and its command is carried out (the worker's state, its job
// among it, lasts from call to call). False for "QUIT". converter_drop_job drops a job still
// open, as the end of the worker does.
bool converter_carry_out(const ExchangeBlock* block);
void converter_drop_job(void);

#endif  // KESTIN_CONVERTER_WORKER_H
