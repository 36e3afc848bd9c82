// The PDF document library: every public header, by layer. PdfInternal.h
// and PdfCrypto.h are the library's private headers and are not part of it.
#ifndef PDF_H
#define PDF_H

// The version, errors, lists, value records.
#include "PdfVersion.h"
#include "PdfException.h"
#include "PdfList.h"
#include "PdfTypes.h"
// Objects, output and the per-object encryption engine.
#include "PdfContainers.h"
#include "PdfEncryptor.h"
#include "PdfObjects.h"
#include "PdfStreams.h"
// Document: cross-reference table, auxiliary register, document, catalog, information.
#include "PdfAutoPtr.h"
#include "PdfCatalog.h"
#include "PdfDoc.h"
#include "PdfInfo.h"
#include "PdfXref.h"
// Pages and their contents.
#include "PdfContents.h"
#include "PdfPages.h"
// Images.
#include "PdfImages.h"
#include "PdfXObject.h"
// Fonts and text.
#include "PdfCMap.h"
#include "PdfEncodings.h"
#include "PdfFont.h"
#include "PdfType0Font.h"
#include "PdfType1Font.h"
// Security: the standard security handler (its MD5 and RC4 stay private).
#include "PdfEncrypt.h"
// Navigation: destinations, annotations, the outline.
#include "PdfAnnotations.h"
#include "PdfDestination.h"
#include "PdfOutlines.h"

#endif
