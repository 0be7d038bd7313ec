// Gaussian densities: a constant, a log weight and the sub-vectors that cover the features.
#include "AModel.h"
#include "base/Error.h"
#include "base/MemImage.h"
#include "ModelSetIo.h"
#include "base/SysIo.h"

static const ChunkNames readNames20 = {"readPDFSetV20", "pdfN", "Fail to allocate sizeP", "Fail to create pdfP"};
static const ChunkNames readNames21 = {"readPDFSetV21", "pdfN", "Fail to allocate sizeP", "Fail to create pdfP"};
static const ChunkNames saveNames20 = {"savePDFSetV20", "pdfN", "Fail to allocate sizeP", "Fail to create pdfP"};
static const ChunkNames saveNames21 = {"savePDFSetV21", "pdfN", "Fail to allocate sizeP", "Fail to create pdfP"};

PDFSet* createPDFSet() { return createModelSet("createPDFSet", "Fail to create PDFSet"); }
void freePDFSet(PDFSet* set) { freeModelSet(set); }

int readPDFSetV20(FILE* file, PDFSet* set, int flag) {
  return flag == 0 ? 0 : readModelSet(file, set, &pdfLayout, &readNames20, 1, 0);
}
int readPDFSetV21(FILE* file, PDFSet* set, int flag) {
  return flag == 0 ? 0 : readModelSet(file, set, &pdfLayout, &readNames21, 0, 0);
}
int readPDFSet(FILE* file, PDFSet* set, int flag) {
  return getFileVersion() == FILE_VERSION_V20 ? readPDFSetV20(file, set, flag) : readPDFSetV21(file, set, flag);
}
int savePDFSetV20(FILE* file, PDFSet* set, int flag) {
  return flag == 0 ? 0 : saveModelSet(file, set, &pdfLayout, &saveNames20, 1);
}
int savePDFSetV21(FILE* file, PDFSet* set, int flag) {
  return flag == 0 ? 0 : saveModelSet(file, set, &pdfLayout, &saveNames21, 0);
}
int savePDFSet(FILE* file, PDFSet* set, int flag) {
  return getFileVersion() == FILE_VERSION_V20 ? savePDFSetV20(file, set, flag) : savePDFSetV21(file, set, flag);
}

int sizePDF(const PDF* pdf) {
  return (int)modelRecordBytes(&pdfLayout, (const char*)pdf, getFile_sFlag() == 1 ? 8 : 4, 0);
}

void showPDF(FILE* file, const PDF* pdf) {
  ufprintf(file, "%10.2f%10.2f", pdf->gconst, pdf->weight);
  for (uint32_t i = 0; i < pdf->n; i++) {
    ufprintf(file, "%10d", refLow32(&pdf->svec[i]));
    showSVec(file, (const SVec*)pdf->svec[i].p);
  }
  ufprintf(file, "\n");
}

void showPDFSet(FILE* file, const PDFSet* set) {
  ufprintf(file, "%10s%10s%10s", "index", "gconst", "weight");
  for (int32_t i = 0; i < set->count; i++) ufprintf(file, "%10d", i);
  ufprintf(file, "\n");
  for (int32_t i = 0; i < set->count; i++) {
    ufprintf(file, "%10d", i);
    showPDF(file, (const PDF*)set->table[i]);
  }
}

int getPDFIndex(const PDFSet* set, const PDF* pdf) { return findModelRecord(set, pdf); }

int relocatePDFSet(PDFSet* pdfs, const SVecSet* svecs) {
  if (!pdfs || !svecs) return 0;
  if (!hasWideSlots(pdfs, "relocatePDFSet")) return -1;
  for (int32_t i = 0; i < pdfs->count; i++) {
    PDF* pdf = (PDF*)pdfs->table[i];
    if (relocateRefs(pdf->svec, pdf->n, svecs->table, svecs->count, "relocatePDFSet") != 0) return -1;
  }
  return 0;
}

int unlocatePDFSet(PDFSet* pdfs, const SVecSet* svecs) {
  if (!pdfs || !svecs) return 0;
  for (int32_t i = 0; i < pdfs->count; i++) {
    PDF* pdf = (PDF*)pdfs->table[i];
    unlocateRefs(pdf->svec, pdf->n, svecs);
  }
  return 0;
}
