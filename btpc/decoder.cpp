#include "btpc/btpc.h"

// Placeholder until the decoder lands: every stream is rejected.
bool dbtpc(IReadSeekFile&, int&, int&, unsigned char*&, int&) { return false; }
