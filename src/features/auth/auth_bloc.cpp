#include "features/auth/auth_bloc.h"
