#pragma once
// The process-wide connection semaphore: it bounds how many search requests and news-server
// runs talk to servers at once. The first search set makes it from the MaxConnections setting;
// it is never resized, so a changed setting takes effect at the next program start.

namespace qs {
class CSemaphore;
}

// The limits a stored MaxConnections is held to: below 1 no request could ever run, and a huge
// count would let every search open connections at once.
constexpr int kMinConnections = 1;
constexpr int kMaxConnections = 64;
constexpr int kDefaultMaxConnections = 4;

// `requested` held into kMinConnections..kMaxConnections; a value outside is logged as a warning
// through CoreServices().
int ClampMaxConnections(int requested);

// Makes the semaphore with the clamped count on the first call; later calls return the same
// one and ignore `maxConnections`.
qs::CSemaphore& CreateSearchSemaphore(int maxConnections);

// The semaphore, or null before the first search set made it.
qs::CSemaphore* SearchSemaphore();
