// The mark of a request that the network did not carry: no connection
// could be made, or one broke before the reply's status came. Such an
// error text starts with it, so the page can tell the network's fault
// from a refusal of the request and advise the user to check the
// connection. A URL refused before anything is sent carries no mark.
#pragma once

namespace qv {

inline constexpr char kTransportFailure[] = "HTTP request failed";

}  // namespace qv
