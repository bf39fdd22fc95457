// The common library may not use the zip library: the layering check must say so.
#include "zip/zip_reader.h"
