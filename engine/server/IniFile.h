#pragma once
// SimpleIni with plain UTF-8 storage. Debian's header keeps the template
// bodies behind SI_IMPLEMENTATION, so every user includes it through here.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
