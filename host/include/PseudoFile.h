// The read-seek stream over bytes in memory through which exported code hands its compressed
// textures to dbtpc.
#pragma once

#include "streams/pseudo_read_seek_file.h"
