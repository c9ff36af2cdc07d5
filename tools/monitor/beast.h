#pragma once
// Boost.Asio and Beast as the monitor's server and its tests include them.

#include <utility>  // before Asio, whose awaitable.hpp uses std::exchange without it

// GCC 12 with the sanitizers sees Beast's parser read an optional it has not set: it has.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
