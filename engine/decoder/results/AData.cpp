#include "AData.h"

#include "base/Error.h"
#include "base/SysIo.h"

AData* createAData(int isym, int osym, int st, int et, float score) {
  AData* unit = (AData*)ucalloc(1, sizeof(AData));
  if (!unit) {
    LError(ERR_CREATE, "createAData", "Fail to create AData");
    return nullptr;
  }
  unit->isym = isym;
  unit->osym = osym;
  unit->st = st;
  unit->et = et;
  unit->score = score;
  return unit;
}

AData* joinAData(AData* first, AData* second) {
  first->next = second;
  second->prev = first;
  return first;
}

void mergeAData(AData* unit, AData* next) {
  unit->et = next->et;
  unit->isym = next->isym;
  unit->osym = next->osym;
  unit->score += next->score;
  unit->next = next->next;
  if (next->next) next->next->prev = next->prev;
}

void pushADataToWB(AData* list, int wb) {
  for (AData* u = list; u;) {
    AData* following = u->next;
    if (!u->flag && u->osym != 0 && u->osym != wb) {
      AData* v = u->next;
      while (v && (v->flag || (v->osym != 0 && v->osym < wb))) v = v->next;
      if (v) {
        v->osym = u->osym;
        v->isym = u->isym;
        v->flag = 1;
      }
      u->osym = 0;
      u->flag = 1;
      u->isym = 0;
    }
    u = following;
  }
}

void mergeADataEps(AData* list) {
  for (AData* u = list; u;) {
    if (u->osym != 0) {
      u = u->next;
      continue;
    }
    AData* absorbed = nullptr;
    while (u->next) {
      AData* next = u->next;
      mergeAData(u, next);
      bool labelled = next->osym != 0;
      ufree(next);
      if (labelled) {
        absorbed = u;
        break;
      }
    }
    if (!absorbed) return;
    u = u->next;
  }
}

int isADataValid(const AData* list, int osym) {
  for (const AData* u = list; u; u = u->next)
    if (u->osym == osym) return 0;
  return 1;
}

AData* getADataTail(AData* list) {
  AData* tail = list;
  while (tail && tail->next) tail = tail->next;
  return tail;
}

float getStScore(const AData* unit) {
  float sum = 0;
  for (const AData* u = unit->prev; u; u = u->prev) sum += u->score;
  return sum;
}

void cleanAData(AData* list) {
  for (AData* u = list; u && u->next;) {
    AData* next = u->next;
    if (next->isym != u->isym || next->osym != u->osym || next->st != next->et) {
      u = next;
      continue;
    }
    u->next = next->next;
    if (next->next) next->next->prev = u;
    ufree(next);
  }
}

void freeAData(AData* list) {
  while (list) {
    AData* next = list->next;
    ufree(list);
    list = next;
  }
}

void showAData(FILE* file, const AData* list) {
  ufprintf(file, "%10s %10s %10s %10s %10s %10s %10s %10s\n", "st", "et", "isym", "osym", "score", "prev", "next",
           "curr");
  for (const AData* u = list; u; u = u->next)
    ufprintf(file, "%10d %10d %10d %10d %10.2f %10p %10p %10p\n", u->st, u->et, u->isym, u->osym, u->score,
             (const void*)u->prev, (const void*)u->next, (const void*)u);
}
