#pragma once
// A data block as JSON, every field under the name the export file gives it.

#include "dataset/Records.h"

#include <string>

std::string BlockToJson(const DataSetBlock& block, const std::string& fileName);
