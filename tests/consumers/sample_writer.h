// The tiny program every consumer of the installed or embedded library builds: it writes a
// two-page document with a PNG and a JPEG image and checks the version macros.
#ifndef KESTIN_TESTS_CONSUMERS_SAMPLE_WRITER_H
#define KESTIN_TESTS_CONSUMERS_SAMPLE_WRITER_H

// Writes the document to out; 0 on success, 1 with a line on standard error otherwise.
// In the find_package consumer this is the one function of a shared object.
int WriteSamplePdf(const char* out, const char* png, const char* jpeg);

// The library's version as its header gives it.
const char* SampleLibraryVersion();

#endif
