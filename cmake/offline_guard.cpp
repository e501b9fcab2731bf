// Linked into every test executable: unless a test has chosen an address
// itself, the gold exchange is a closed local port, so no test reaches the
// real exchange, whether it runs under ctest or by hand. PDFs are read by the
// helper built in this tree, since a test runs far from the program's folder.
#include <cstdlib>

namespace {

const bool exchangeIsLocal = [] {
    return setenv("ORVANTIS_EXCHANGE_URL", "http://127.0.0.1:9", 0) == 0;
}();

#ifdef ORVANTIS_PDF_READER
const bool pdfReaderIsBuilt = [] {
    return setenv("ORVANTIS_PDF_READER", ORVANTIS_PDF_READER, 0) == 0;
}();
#endif

} // namespace
