// Linked into every test executable: unless a test has chosen an address
// itself, the gold exchange is a closed local port, so no test reaches the
// real exchange, whether it runs under ctest or by hand. Statements and PDFs
// are read by the helpers built in this tree, since a test runs far from the
// program's folder.
#include <cstdlib>
#include <string>

namespace {

const bool exchangeIsLocal = [] {
    return setenv("ORVANTIS_EXCHANGE_URL", "http://127.0.0.1:9", 0) == 0;
}();

#ifdef ORVANTIS_PDF_READER
const bool pdfReaderIsBuilt = [] {
    return setenv("ORVANTIS_PDF_READER", ORVANTIS_PDF_READER, 0) == 0;
}();

// The statement reader's helper is built beside the PDF reader's.
const bool statementReaderIsBuilt = [] {
    std::string path(ORVANTIS_PDF_READER);
    path = path.substr(0, path.rfind('/') + 1) + "orvantis-statement";
    return setenv("ORVANTIS_STATEMENT_READER", path.c_str(), 0) == 0;
}();
#endif

} // namespace
