// Reads the clock as exported code does.
#include "QuorbArray.h"
#include "PseudoFile.h"
#include "stdafx.h"

long readClockAsExportedCodeDoes() { return clock(); }
