// The triple DES of the DesAlgo library: one 8-byte block per call under a
// 16-character key text; mode 0 enciphers, 1 deciphers.
#pragma once

#include "rcwclient.h"

extern "C" int RCW_STDCALL TrippleDES(unsigned char *in, unsigned char *key, unsigned char *out, int mode);
