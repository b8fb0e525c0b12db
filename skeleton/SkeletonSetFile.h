#pragma once

// The skeleton-set file (".skl"): "ASKL", the version (104 written, 100 to
// 104 read), the skeleton count and one skeleton block per skeleton. The
// caller opens the file in binary mode and closes it; the solver engine calls
// these under its solver lock.

#include "skeleton/CSkeletonSet.h"

#include <cstdio>

namespace SkeletonSolver {

// Writes the header and the blocks: every skeleton of the set when count is
// -1, else the skeletons at the first count entries of indices, in that order
// (an index naming no skeleton is left out; the count written matches the
// blocks). False when the file refused a write.
bool WriteSkeletonSetFile(std::FILE* file, const CSkeletonSet& skeletons, int count,
                          const int* indices);

// Reads the file's skeletons into new skeletons (id 0 before their blocks)
// and appends them to skeletons in file order: all when count is -1, else the
// skeleton at file position i when indices[i] == i (i < count). Returns the
// number appended; -1 for a wrong magic, a version outside 100 .. 104 or a
// damaged block, and then nothing of the file is appended. Takes no lock of
// the set and notifies nobody.
int ReadSkeletonSetFile(std::FILE* file, CSkeletonSet& skeletons, int count, const int* indices);

}  // namespace SkeletonSolver
