// The PDF document library: every public header.
#ifndef PDF_H
#define PDF_H

#include "PdfCatalog.h"
#include "PdfContainers.h"
#include "PdfContents.h"
#include "PdfDoc.h"
#include "PdfEncryptor.h"
#include "PdfException.h"
#include "PdfFont.h"
#include "PdfFormat.h"
#include "PdfImages.h"
#include "PdfInfo.h"
#include "PdfList.h"
#include "PdfObjects.h"
#include "PdfPages.h"
#include "PdfStreams.h"
#include "PdfTypes.h"
#include "PdfXObject.h"
#include "PdfXref.h"

#endif
