// The PDF document library: every public header.
#ifndef PDF_H
#define PDF_H

#include "PdfContainers.h"
#include "PdfEncryptor.h"
#include "PdfException.h"
#include "PdfFormat.h"
#include "PdfList.h"
#include "PdfObjects.h"
#include "PdfStreams.h"
#include "PdfTypes.h"
#include "PdfXref.h"

#endif
