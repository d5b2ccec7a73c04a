#include "xbase.h"
