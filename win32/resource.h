#pragma once

// Resource numbers, shared by zezoreduz.rc and the code: macros, for the
// resource compiler reads no C++.
#define ZEZOREDUZ_ICON 1
