#pragma once

// The code page table lives in the engine, which the headless runner shares.
#include "core/text_codec.h"
