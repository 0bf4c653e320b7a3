#include "fakes/FakePrivilege.h"
