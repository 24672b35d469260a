// Icons: the images of an .ico file, and the icon group resource that lists them in a PE image.
#pragma once

#include "pack/pe/resource_tree.h"

#include <string>
#include <vector>

// Checks an .ico file: type 1, at least one image, each inside the file and holding a bitmap
// header or a PNG; throws CliError saying what is wrong.
void CheckIconFile(const ByteVector& file);

// The resources of an .ico file: an icon per image, IDs from 1, and the group that lists them,
// under groupName.
std::vector<Resource> IconResources(const ByteVector& file, const ResourceName& groupName,
                                    uint16_t language);

// "32x32, 4 bits" for each image of an icon group resource.
std::vector<std::string> DescribeIconGroup(const ByteVector& group);
