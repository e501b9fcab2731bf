// Linked into every test executable: unless a test has chosen an address
// itself, the gold exchange is a closed local port, so no test reaches the
// real exchange, whether it runs under ctest or by hand.
#include <cstdlib>

namespace {

const bool exchangeIsLocal = [] {
    return setenv("ORVANTIS_EXCHANGE_URL", "http://127.0.0.1:9", 0) == 0;
}();

} // namespace
