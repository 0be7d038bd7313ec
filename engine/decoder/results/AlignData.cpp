#include "AlignData.h"

#include <cstring>

#include "base/Error.h"
#include "GLattice.h"
#include "base/SysIo.h"

AlignData* createSAlignData(const char* name, int start, int end, int count, const float* scores) {
  AlignData* data = (AlignData*)ucalloc(1, sizeof(AlignData));
  size_t len = name ? strlen(name) : 0;
  if (data) data->name = (char*)umalloc(len + 1);
  if (data && data->name && count > 0) data->scores = (float*)umalloc((size_t)count * sizeof(float));
  if (!data || !data->name || (count > 0 && !data->scores)) {
    freeAlignData(data);
    LError(ERR_CREATE, "createAlignData", "Fail to create AlignData");
    return nullptr;
  }
  if (len) memcpy(data->name, name, len);
  data->name[len] = 0;
  data->start = start;
  data->end = end;
  data->count = count > 0 ? count : 0;
  if (count > 0) memcpy(data->scores, scores, (size_t)count * sizeof(float));
  return data;
}

AlignData* createAlignData(const AutoSet* arcs, const SymbolHashSet* symbols, int arcIndex, int start, int end,
                           int count, const float* scores, int flags) {
  char name[4104] = "";
  const Arc* arc = (const Arc*)getData(arcs, arcIndex);
  if (arc) getOutSymNameMT(arc, symbols, flags, name);
  return createSAlignData(name, start, end, count, scores);
}

void freeAlignData(AlignData* list) {
  while (list) {
    AlignData* next = list->next;
    ufree(list->name);
    ufree(list->scores);
    ufree(list);
    list = next;
  }
}

void showAlignData(FILE* file, const AlignData* list) {
  for (; list; list = list->next) {
    ufprintf(file, "%30s %10d %10d", list->name, list->start, list->end);
    for (int32_t i = 0; i < list->count; i++) ufprintf(file, " %10.2f", list->scores[i]);
    ufprintf(file, "\n");
  }
}
