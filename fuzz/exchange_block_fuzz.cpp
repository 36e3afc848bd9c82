// Fuzz target: the exchange block as kestin's worker takes it. The input is up to four blocks of
// 11828 bytes (the last may be short), each written as the whole exchange file, probed, read
// under the lock and carried out by the worker's dispatch, the way the worker does between its
// poll and its answer. The page preparation is a stub; the job functions are real. Paths that
// would leave the private drive are pinned inside it.
#include "FuzzSupport.h"

#include "exchange.h"
#include "worker.h"

#include <FreeImage.h>

#include <string>

namespace {

std::string g_drive;
HANDLE g_file = INVALID_HANDLE_VALUE;

// A PDF_PATH stays as fuzzed when it is a plain name in the drive's root ("C:\" and up to 32
// letters, digits, '_', '-' and '.' that do not make "..").
bool harmless(const WCHAR* value)
{
    if (value[0] != u'C' || value[1] != u':' || value[2] != u'\\')
        return false;
    int length = 0;
    for (const WCHAR* p = value + 3; *p; ++p, ++length) {
        bool plain = (*p >= u'a' && *p <= u'z') || (*p >= u'A' && *p <= u'Z') ||
                     (*p >= u'0' && *p <= u'9') || *p == u'_' || *p == u'-' || *p == u'.';
        if (!plain || length >= 32 || (*p == u'.' && p[1] == u'.'))
            return false;
    }
    return length > 0;
}

// Every entry the worker could take as "PDF_PATH" is made harmless.
void pin_output_paths(ExchangeBlock* block)
{
    int count = block->param_count > EXCHANGE_MAX_PARAMS ? EXCHANGE_MAX_PARAMS : block->param_count;
    for (int i = 0; i < count; ++i) {
        ExchangeParam& entry = block->params[i];
        if (!exchange_field_is(entry.name, EXCHANGE_WORD_UNITS, u"PDF_PATH"))
            continue;
        bool ended = false;
        for (int u = 0; u < EXCHANGE_VALUE_UNITS && !ended; ++u)
            ended = entry.value[u] == 0;
        if (ended && !harmless(entry.value))
            exchange_set_field(entry.value, EXCHANGE_VALUE_UNITS, u"C:\\out.pdf");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_drive = fuzzsupport::MakeDrive();
    FreeImage_Initialise(FALSE);
    // The worker's own opening: its instance lock, then the exchange file.
    if (!exchange_open())
        std::abort();
    g_file = exchange_open_existing(EXCHANGE_FILE_NAME);
    if (g_file == INVALID_HANDLE_VALUE)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string exchange = g_drive + "/WINDOWS/OrvaneSharedMem";
    for (size_t at = 0, blocks = 0; at < size && blocks < 4; at += EXCHANGE_BLOCK_BYTES, ++blocks) {
        size_t length = size - at < EXCHANGE_BLOCK_BYTES ? size - at : EXCHANGE_BLOCK_BYTES;
        // The exchange file's bytes are the printing side's, as they are.
        if (truncate(exchange.c_str(), 0) != 0 || !fuzzsupport::WriteWhole(exchange, data + at, length))
            std::abort();
        if (!exchange_check_status(g_file, EXCHANGE_STATUS_EXEC))
            continue;
        ExchangeBlock block;
        if (exchange_read_block(g_file, &block) == 0 ||
            !exchange_field_is(block.status, EXCHANGE_WORD_UNITS, EXCHANGE_STATUS_EXEC))
            continue;
        pin_output_paths(&block);
        bool goOn = converter_carry_out(&block);
        exchange_signal_done();
        if (!goOn)
            break;
    }
    converter_drop_job();
    fuzzsupport::ClearFolder(g_drive);  // the PDFs and the prepared images
    return 0;
}
