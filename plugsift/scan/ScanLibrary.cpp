/*
 * Gives the interface's virtual destructor its single, out-of-line definition.
 */
#include "ScanLibrary.h"

ScanLibrary::~ScanLibrary() = default;
