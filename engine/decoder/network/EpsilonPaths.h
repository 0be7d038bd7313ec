// Checks the epsilon arcs of a recognition network, which tokens cross within a frame along
// every path: the classic and the compiled network readers refuse what would never end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

enum { EPS_PATHS_LIMIT = 1000000 };

// "cycle" for a cycle of epsilon arcs, "paths" for an epsilon arc from which more than
// EPS_PATHS_LIMIT epsilon paths start, null when neither occurs. isEpsilon(a) says whether
// arc a (any int) is an epsilon arc of the network; successors(a, &list, &single) gives the
// arcs that may follow arc a and their number.
template <typename IsEpsilon, typename Successors>
const char* findEpsilonFault(int arcN, IsEpsilon isEpsilon, Successors successors) {
  std::vector<char> colour((size_t)arcN, 0);  // 0 unseen, 1 on the path, 2 done
  std::vector<int64_t> paths((size_t)arcN, 1);
  std::vector<std::pair<int, int>> path;      // arc and next successor position
  for (int root = 0; root < arcN; root++) {
    if (colour[root] || !isEpsilon(root)) continue;
    path.push_back({root, 0});
    colour[root] = 1;
    while (!path.empty()) {
      auto& top = path.back();
      const int32_t* list;
      int32_t single;
      int n = successors(top.first, &list, &single);
      if (top.second == n) {
        colour[top.first] = 2;
        if (paths[top.first] > EPS_PATHS_LIMIT) return "paths";
        path.pop_back();
        continue;
      }
      int d = list[top.second++];
      if (!isEpsilon(d)) continue;
      if (colour[d] == 1) return "cycle";
      if (colour[d] == 0) {
        colour[d] = 1;
        top.second--;  // counted once d is done
        path.push_back({d, 0});
        continue;
      }
      paths[top.first] += paths[d];
    }
  }
  return nullptr;
}
