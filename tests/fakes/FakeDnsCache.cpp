#include "fakes/FakeDnsCache.h"
