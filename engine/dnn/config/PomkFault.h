// The toolkit's last refusal of a model file on the calling thread: its line goes to stderr as
// every report does, and is kept for a caller that must name it in a log of its own.
#pragma once

// Writes the formatted line (no line feed in fmt) on stderr and keeps it.
void noteDNNFault(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void clearDNNFault();
// The line kept by the last noteDNNFault since clearDNNFault; "" when none.
const char* lastDNNFault();
