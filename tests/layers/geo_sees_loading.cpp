// The geo layer sits below the loading: this include must not be found.
#include "loading/FieldLoading.h"
