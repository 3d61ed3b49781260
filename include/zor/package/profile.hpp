// binding_size, which cycle-profile derivation needs, is part of where
// things lie in a package (layout.hpp); code that includes this header for
// it keeps building.
#pragma once

#include <zor/package/layout.hpp>
