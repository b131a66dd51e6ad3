"""Walks every XML part of Word and PowerPoint packages against the content
models of the Office Open XML schemas (transitional) for the elements the
composers write, and prints the violations it finds as one JSON list: a child
out of the schema's order, one repeated beyond its maxOccurs, a required one
missing, a child the parent's model does not know, and an element this table
has no model for (so that anything new the libraries write is looked at
rather than let through).

    python3 schemaOrder.py <file> [<file> ...]

A model is a sequence of particles: `name` (exactly once), `name?`, `name*`,
`name+`, `name{2,6}`, or a choice `(a|b|c)` with the same marks. `ALL a b c`
is an xsd:all (any order, each at most once); `ANY` an xsd:any, whose
children are walked against their own models. Models are found by
"parent/child" first, then by the element's name: a few names stand for
different types under different parents (a:ext is a size in a:xfrm, an
extension in a:extLst).
"""

import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

PREFIXES = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main": "w",
    "http://schemas.openxmlformats.org/drawingml/2006/main": "a",
    "http://schemas.openxmlformats.org/presentationml/2006/main": "p",
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing": "wp",
    "http://schemas.openxmlformats.org/drawingml/2006/picture": "pic",
    "http://schemas.openxmlformats.org/package/2006/relationships": "rel",
    "http://schemas.openxmlformats.org/package/2006/content-types": "ct",
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties": "cp",
    "http://purl.org/dc/elements/1.1/": "dc",
    "http://purl.org/dc/terms/": "dcterms",
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties": "cup",
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties": "ep",
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes": "vt",
    "http://schemas.microsoft.com/office/thememl/2012/main": "thm15",
    "http://schemas.microsoft.com/office/powerpoint/2010/main": "p14",
}

# Groups of the DrawingML schema, used in many models.
COLOR = "(a:scrgbClr|a:srgbClr|a:hslClr|a:sysClr|a:schemeClr|a:prstClr)"
COLOR_TRANSFORM = (
    "(a:tint|a:shade|a:comp|a:inv|a:gray|a:alpha|a:alphaOff|a:alphaMod|a:hue|a:hueOff|a:hueMod|a:sat|a:satOff|a:satMod"
    "|a:lum|a:lumOff|a:lumMod|a:red|a:redOff|a:redMod|a:green|a:greenOff|a:greenMod|a:blue|a:blueOff|a:blueMod|a:gamma|a:invGamma)*"
)
FILL = "(a:noFill|a:solidFill|a:gradFill|a:blipFill|a:pattFill|a:grpFill)"
EFFECT = "(a:effectLst|a:effectDag)"
TEXT_LIST_STYLE = "a:defPPr? a:lvl1pPr? a:lvl2pPr? a:lvl3pPr? a:lvl4pPr? a:lvl5pPr? a:lvl6pPr? a:lvl7pPr? a:lvl8pPr? a:lvl9pPr? a:extLst?"
TEXT_PARAGRAPH_PROPERTIES = (
    "a:lnSpc? a:spcBef? a:spcAft? (a:buClrTx|a:buClr)? (a:buSzTx|a:buSzPct|a:buSzPts)? (a:buFontTx|a:buFont)?"
    " (a:buNone|a:buAutoNum|a:buChar|a:buBlip)? a:tabLst? a:defRPr? a:extLst?"
)
TEXT_CHARACTER_PROPERTIES = (
    f"a:ln? {FILL}? {EFFECT}? a:highlight? (a:uLnTx|a:uLn)? (a:uFillTx|a:uFill)?"
    " a:latin? a:ea? a:cs? a:sym? a:hlinkClick? a:hlinkMouseOver? a:rtl? a:extLst?"
)
SHAPE_PROPERTIES = f"a:xfrm? (a:custGeom|a:prstGeom)? {FILL}? a:ln? {EFFECT}? a:scene3d? a:sp3d? a:extLst?"
BLIP_FILL = "a:blip? a:srcRect? (a:tile|a:stretch)?"
NON_VISUAL_DRAWING = "a:hlinkClick? a:hlinkHover? a:extLst?"
LOCKS = "a:extLst?"
SPACING = "(a:spcPct|a:spcPts)"

# Groups of the WordprocessingML schema.
RUN_LEVEL = (
    "w:bookmarkStart|w:bookmarkEnd|w:proofErr|w:permStart|w:permEnd|w:commentRangeStart|w:commentRangeEnd"
    "|w:moveFromRangeStart|w:moveFromRangeEnd|w:moveToRangeStart|w:moveToRangeEnd|w:ins|w:del|w:moveFrom|w:moveTo"
)
BLOCK_LEVEL = f"(w:p|w:tbl|w:sdt|w:customXml|w:altChunk|{RUN_LEVEL})*"
PARAGRAPH_CONTENT = f"(w:r|w:hyperlink|w:fldSimple|w:smartTag|w:sdt|w:customXml|w:subDoc|{RUN_LEVEL})*"
RUN_CONTENT = (
    "(w:br|w:t|w:contentPart|w:delText|w:instrText|w:delInstrText|w:noBreakHyphen|w:softHyphen|w:dayShort|w:monthShort"
    "|w:yearShort|w:dayLong|w:monthLong|w:yearLong|w:annotationRef|w:footnoteRef|w:endnoteRef|w:separator"
    "|w:continuationSeparator|w:sym|w:pgNum|w:cr|w:tab|w:object|w:pict|w:fldChar|w:ruby|w:footnoteReference"
    "|w:endnoteReference|w:commentReference|w:drawing|w:ptab|w:lastRenderedPageBreak)*"
)
RUN_PROPERTIES_BASE = (
    "w:rStyle? w:rFonts? w:b? w:bCs? w:i? w:iCs? w:caps? w:smallCaps? w:strike? w:dstrike? w:outline? w:shadow?"
    " w:emboss? w:imprint? w:noProof? w:snapToGrid? w:vanish? w:webHidden? w:color? w:spacing? w:w? w:kern?"
    " w:position? w:sz? w:szCs? w:highlight? w:u? w:effect? w:bdr? w:shd? w:fitText? w:vertAlign? w:rtl? w:cs?"
    " w:em? w:lang? w:eastAsianLayout? w:specVanish? w:oMath?"
)
PARAGRAPH_PROPERTIES_BASE = (
    "w:pStyle? w:keepNext? w:keepLines? w:pageBreakBefore? w:framePr? w:widowControl? w:numPr? w:suppressLineNumbers?"
    " w:pBdr? w:shd? w:tabs? w:suppressAutoHyphens? w:kinsoku? w:wordWrap? w:overflowPunct? w:topLinePunct?"
    " w:autoSpaceDE? w:autoSpaceDN? w:bidi? w:adjustRightInd? w:snapToGrid? w:spacing? w:ind? w:contextualSpacing?"
    " w:mirrorIndents? w:suppressOverlap? w:jc? w:textDirection? w:textAlignment? w:textboxTightWrap? w:outlineLvl?"
    " w:divId? w:cnfStyle?"
)
SETTINGS = (
    "w:writeProtection? w:view? w:zoom? w:removePersonalInformation? w:removeDateAndTime? w:doNotDisplayPageBoundaries?"
    " w:displayBackgroundShape? w:printPostScriptOverText? w:printFractionalCharacterWidth? w:printFormsData?"
    " w:embedTrueTypeFonts? w:embedSystemFonts? w:saveSubsetFonts? w:saveFormsData? w:mirrorMargins?"
    " w:alignBordersAndEdges? w:bordersDoNotSurroundHeader? w:bordersDoNotSurroundFooter? w:gutterAtTop?"
    " w:hideSpellingErrors? w:hideGrammaticalErrors? w:activeWritingStyle* w:proofState? w:formsDesign?"
    " w:attachedTemplate? w:linkStyles? w:stylePaneFormatFilter? w:stylePaneSortMethod? w:documentType? w:mailMerge?"
    " w:revisionView? w:trackRevisions? w:doNotTrackMoves? w:doNotTrackFormatting? w:documentProtection?"
    " w:autoFormatOverride? w:styleLockTheme? w:styleLockQFSet? w:defaultTabStop? w:autoHyphenation?"
    " w:consecutiveHyphenLimit? w:hyphenationZone? w:doNotHyphenateCaps? w:showEnvelope? w:summaryLength?"
    " w:clickAndTypeStyle? w:defaultTableStyle? w:evenAndOddHeaders? w:bookFoldRevPrinting? w:bookFoldPrinting?"
    " w:bookFoldPrintingSheets? w:drawingGridHorizontalSpacing? w:drawingGridVerticalSpacing?"
    " w:displayHorizontalDrawingGridEvery? w:displayVerticalDrawingGridEvery? w:doNotUseMarginsForDrawingGridOrigin?"
    " w:drawingGridHorizontalOrigin? w:drawingGridVerticalOrigin? w:doNotShadeFormData? w:noPunctuationKerning?"
    " w:characterSpacingControl? w:printTwoOnOne? w:strictFirstAndLastChars? w:noLineBreaksAfter?"
    " w:noLineBreaksBefore? w:savePreviewPicture? w:doNotValidateAgainstSchema? w:saveInvalidXml?"
    " w:ignoreMixedContent? w:alwaysShowPlaceholderText? w:doNotDemarcateInvalidXml? w:saveXmlDataOnly?"
    " w:useXSLTWhenSaving? w:saveThroughXslt? w:showXMLTags? w:alwaysMergeEmptyNamespace? w:updateFields?"
    " w:hdrShapeDefaults? w:footnotePr? w:endnotePr? w:compat? w:docVars? w:rsids? m:mathPr? w:attachedSchema*"
    " w:themeFontLang? w:clrSchemeMapping? w:doNotIncludeSubdocsInStats? w:doNotAutoCompressPictures?"
    " w:forceUpgrade? w:captions? w:readModeInkLockDown? w:smartTagType* sl:schemaLibrary? w:shapeDefaults?"
    " w:doNotEmbedSmartTags? w:decimalSymbol? w:listSeparator?"
)
SCALARS = (
    "vt:i1|vt:i2|vt:i4|vt:i8|vt:ui1|vt:ui2|vt:ui4|vt:ui8|vt:r4|vt:r8|vt:lpstr|vt:lpwstr|vt:bstr|vt:date|vt:filetime"
    "|vt:bool|vt:cy|vt:error|vt:clsid"
)
VARIANT = f"vt:variant|vt:vector|vt:array|vt:blob|vt:oblob|vt:empty|vt:null|vt:int|vt:uint|vt:decimal|{SCALARS}|vt:stream|vt:ostream|vt:storage|vt:ostorage|vt:vstream"

EMPTY = ""
MODELS = {
    # Packaging: content types, relationships, core, extended and custom properties.
    "ct:Types": "(ct:Default|ct:Override)*",
    "ct:Default": EMPTY,
    "ct:Override": EMPTY,
    "rel:Relationships": "rel:Relationship*",
    "rel:Relationship": EMPTY,
    "cp:coreProperties": "ALL cp:category cp:contentStatus dcterms:created dc:creator dc:description dc:identifier"
    " cp:keywords dc:language cp:lastModifiedBy cp:lastPrinted dcterms:modified cp:revision dc:subject dc:title cp:version",
    "ep:Properties": "ALL ep:Template ep:Manager ep:Company ep:Pages ep:Words ep:Characters ep:PresentationFormat ep:Lines"
    " ep:Paragraphs ep:Slides ep:Notes ep:TotalTime ep:HiddenSlides ep:MMClips ep:ScaleCrop ep:HeadingPairs"
    " ep:TitlesOfParts ep:LinksUpToDate ep:CharactersWithSpaces ep:SharedDoc ep:HyperlinkBase ep:HLinks"
    " ep:HyperlinksChanged ep:DigSig ep:Application ep:AppVersion ep:DocSecurity",
    "ep:HeadingPairs": "vt:vector",
    "ep:TitlesOfParts": "vt:vector",
    "vt:vector": f"(vt:variant|{SCALARS})*",
    "vt:variant": f"({VARIANT})",
    "cup:Properties": "cup:property*",
    # PresentationML: the presentation, its properties and views.
    "p:presentation": "p:sldMasterIdLst? p:notesMasterIdLst? p:handoutMasterIdLst? p:sldIdLst? p:sldSz? p:notesSz"
    " p:smartTags? p:embeddedFontLst? p:custShowLst? p:photoAlbum? p:custDataLst? p:kinsoku? p:defaultTextStyle?"
    " p:modifyVerifier? p:extLst?",
    "p:sldMasterIdLst": "p:sldMasterId*",
    "p:sldMasterId": "p:extLst?",
    "p:notesMasterIdLst": "p:notesMasterId?",
    "p:notesMasterId": "p:extLst?",
    "p:sldIdLst": "p:sldId*",
    "p:sldId": "p:extLst?",
    "p:sldLayoutIdLst": "p:sldLayoutId*",
    "p:sldLayoutId": "p:extLst?",
    "p:defaultTextStyle": TEXT_LIST_STYLE,
    "p:presentationPr": "p:prnPr? p:showPr? p:clrMru? p:extLst?",
    "p:viewPr": "p:normalViewPr? p:slideViewPr? p:outlineViewPr? p:notesTextViewPr? p:sorterViewPr? p:notesViewPr?"
    " p:gridSpacing? p:extLst?",
    "p:normalViewPr": "p:restoredLeft p:restoredTop p:extLst?",
    "p:slideViewPr": "p:cSldViewPr p:extLst?",
    "p:notesTextViewPr": "p:cViewPr p:extLst?",
    "p:cSldViewPr": "p:cViewPr p:guideLst? p:extLst?",
    "p:cViewPr": "p:scale p:origin",
    "p:scale": "a:sx a:sy",
    "p:guideLst": "p:guide*",
    "a:tblStyleLst": "a:tblStyle*",
    # PresentationML: slides, layouts, masters, notes.
    "p:sld": "p:cSld p:clrMapOvr? p:transition? p:timing? p:extLst?",
    "p:sldLayout": "p:cSld p:clrMapOvr? p:transition? p:timing? p:hf? p:extLst?",
    "p:sldMaster": "p:cSld p:clrMap p:sldLayoutIdLst? p:transition? p:timing? p:hf? p:txStyles? p:extLst?",
    "p:notesMaster": "p:cSld p:clrMap p:hf? p:notesStyle? p:extLst?",
    "p:notes": "p:cSld p:clrMapOvr? p:extLst?",
    "p:cSld": "p:bg? p:spTree p:custDataLst? p:controls? p:extLst?",
    "p:bg": "(p:bgPr|p:bgRef)",
    "p:bgPr": f"{FILL} {EFFECT}? p:extLst?",
    "p:bgRef": f"{COLOR}?",
    "p:clrMap": "a:extLst?",
    "p:clrMapOvr": "(a:masterClrMapping|a:overrideClrMapping)",
    "p:hf": "p:extLst?",
    "p:txStyles": "p:titleStyle? p:bodyStyle? p:otherStyle? p:extLst?",
    "p:titleStyle": TEXT_LIST_STYLE,
    "p:bodyStyle": TEXT_LIST_STYLE,
    "p:otherStyle": TEXT_LIST_STYLE,
    "p:notesStyle": TEXT_LIST_STYLE,
    "p:spTree": "p:nvGrpSpPr p:grpSpPr (p:sp|p:grpSp|p:graphicFrame|p:cxnSp|p:pic|p:contentPart)* p:extLst?",
    "p:nvGrpSpPr": "p:cNvPr p:cNvGrpSpPr p:nvPr",
    "p:cNvGrpSpPr": "a:grpSpLocks? a:extLst?",
    "p:grpSpPr": f"a:xfrm? {FILL}? {EFFECT}? a:scene3d? a:extLst?",
    "p:sp": "p:nvSpPr p:spPr p:style? p:txBody? p:extLst?",
    "p:nvSpPr": "p:cNvPr p:cNvSpPr p:nvPr",
    "p:cNvPr": NON_VISUAL_DRAWING,
    "p:cNvSpPr": "a:spLocks? a:extLst?",
    "p:nvPr": "p:ph? (a:audioCd|a:wavAudioFile|a:audioFile|a:videoFile|a:quickTimeFile)? p:custDataLst? p:extLst?",
    "p:ph": "p:extLst?",
    "p:spPr": SHAPE_PROPERTIES,
    "p:txBody": "a:bodyPr a:lstStyle? a:p+",
    "p:pic": "p:nvPicPr p:blipFill p:spPr p:style? p:extLst?",
    "p:nvPicPr": "p:cNvPr p:cNvPicPr p:nvPr",
    "p:cNvPicPr": "a:picLocks? a:extLst?",
    "p:blipFill": BLIP_FILL,
    "p:extLst": "p:ext*",
    "p:ext": "ANY",
    "p14:creationId": EMPTY,
    # DrawingML: shapes, pictures, fills, lines, colours.
    "a:xfrm": "a:off? a:ext? a:chOff? a:chExt?",
    "a:xfrm/a:ext": EMPTY,
    "a:extLst": "a:ext*",
    "a:extLst/a:ext": "ANY",
    "a:prstGeom": "a:avLst?",
    "a:avLst": "a:gd*",
    "a:ln": "(a:noFill|a:solidFill|a:gradFill|a:pattFill)? (a:prstDash|a:custDash)? (a:round|a:bevel|a:miter)?"
    " a:headEnd? a:tailEnd? a:extLst?",
    "a:solidFill": f"{COLOR}?",
    "a:gradFill": "a:gsLst? (a:lin|a:path)? a:tileRect?",
    "a:gsLst": "a:gs{2,}",
    "a:gs": COLOR,
    "a:srgbClr": COLOR_TRANSFORM,
    "a:schemeClr": COLOR_TRANSFORM,
    "a:sysClr": COLOR_TRANSFORM,
    "a:effectLst": "a:blur? a:fillOverlay? a:glow? a:innerShdw? a:outerShdw? a:prstShdw? a:reflection? a:softEdge?",
    "a:outerShdw": COLOR,
    "a:blip": "(a:alphaBiLevel|a:alphaCeiling|a:alphaFloor|a:alphaInv|a:alphaMod|a:alphaModFix|a:alphaRepl|a:biLevel"
    "|a:blur|a:clrChange|a:clrRepl|a:duotone|a:fillOverlay|a:grayscl|a:hsl|a:lum|a:tint)* a:extLst?",
    "a:stretch": "a:fillRect?",
    "a:spLocks": LOCKS,
    "a:picLocks": LOCKS,
    "a:graphicFrameLocks": LOCKS,
    "a:graphic": "a:graphicData",
    "a:graphicData": "ANY",
    # DrawingML: text.
    "a:bodyPr": "a:prstTxWarp? (a:noAutofit|a:normAutofit|a:spAutoFit)? a:scene3d? (a:sp3d|a:flatTx)? a:extLst?",
    "a:lstStyle": TEXT_LIST_STYLE,
    "a:p": "a:pPr? (a:r|a:br|a:fld)* a:endParaRPr?",
    "a:pPr": TEXT_PARAGRAPH_PROPERTIES,
    "a:defPPr": TEXT_PARAGRAPH_PROPERTIES,
    **{f"a:lvl{n}pPr": TEXT_PARAGRAPH_PROPERTIES for n in range(1, 10)},
    "a:lnSpc": SPACING,
    "a:spcBef": SPACING,
    "a:spcAft": SPACING,
    "a:r": "a:rPr? a:t",
    "a:br": "a:rPr?",
    "a:fld": "a:rPr? a:pPr? a:t?",
    "a:rPr": TEXT_CHARACTER_PROPERTIES,
    "a:endParaRPr": TEXT_CHARACTER_PROPERTIES,
    "a:defRPr": TEXT_CHARACTER_PROPERTIES,
    # DrawingML: the theme.
    "a:theme": "a:themeElements a:objectDefaults? a:extraClrSchemeLst? a:custClrLst? a:extLst?",
    "a:themeElements": "a:clrScheme a:fontScheme a:fmtScheme a:extLst?",
    "a:clrScheme": "a:dk1 a:lt1 a:dk2 a:lt2 a:accent1 a:accent2 a:accent3 a:accent4 a:accent5 a:accent6 a:hlink a:folHlink"
    " a:extLst?",
    **{f"a:{name}": COLOR for name in "dk1 lt1 dk2 lt2 accent1 accent2 accent3 accent4 accent5 accent6 hlink folHlink".split()},
    "a:fontScheme": "a:majorFont a:minorFont a:extLst?",
    "a:majorFont": "a:latin a:ea a:cs a:font* a:extLst?",
    "a:minorFont": "a:latin a:ea a:cs a:font* a:extLst?",
    "a:fmtScheme": "a:fillStyleLst a:lnStyleLst a:effectStyleLst a:bgFillStyleLst",
    "a:fillStyleLst": f"{FILL}{{3,}}",
    "a:bgFillStyleLst": f"{FILL}{{3,}}",
    "a:lnStyleLst": "a:ln{3,}",
    "a:effectStyleLst": "a:effectStyle{3,}",
    "a:effectStyle": f"{EFFECT} a:scene3d? a:sp3d?",
    "a:objectDefaults": "a:spDef? a:lnDef? a:txDef? a:extLst?",
    "a:extraClrSchemeLst": "a:extraClrScheme*",
    "thm15:themeFamily": "a:extLst?",
    # DrawingML pictures and their frames in a Word document.
    "pic:pic": "pic:nvPicPr pic:blipFill pic:spPr",
    "pic:nvPicPr": "pic:cNvPr pic:cNvPicPr",
    "pic:cNvPr": NON_VISUAL_DRAWING,
    "pic:cNvPicPr": "a:picLocks? a:extLst?",
    "pic:blipFill": BLIP_FILL,
    "pic:spPr": SHAPE_PROPERTIES,
    "wp:inline": "wp:extent wp:effectExtent? wp:docPr wp:cNvGraphicFramePr? a:graphic",
    "wp:anchor": "wp:simplePos wp:positionH wp:positionV wp:extent wp:effectExtent?"
    " (wp:wrapNone|wp:wrapSquare|wp:wrapTight|wp:wrapThrough|wp:wrapTopAndBottom) wp:docPr wp:cNvGraphicFramePr? a:graphic",
    "wp:docPr": NON_VISUAL_DRAWING,
    "wp:cNvGraphicFramePr": "a:graphicFrameLocks? a:extLst?",
    # WordprocessingML: the document, headers, footers and notes.
    "w:document": "w:background? w:body?",
    "w:body": f"{BLOCK_LEVEL} w:sectPr?",
    "w:hdr": BLOCK_LEVEL,
    "w:ftr": BLOCK_LEVEL,
    "w:footnotes": "w:footnote*",
    "w:endnotes": "w:endnote*",
    "w:footnote": BLOCK_LEVEL.replace(")*", ")+"),
    "w:endnote": BLOCK_LEVEL.replace(")*", ")+"),
    "w:p": f"w:pPr? {PARAGRAPH_CONTENT}",
    # One model for paragraph properties of paragraphs, styles and levels: those of styles and levels hold fewer.
    "w:pPr": f"{PARAGRAPH_PROPERTIES_BASE} w:rPr? w:sectPr? w:pPrChange?",
    "w:numPr": "w:ilvl? w:numId? w:numberingChange? w:ins?",
    "w:pBdr": "w:top? w:left? w:bottom? w:right? w:between? w:bar?",
    "w:r": f"w:rPr? {RUN_CONTENT}",
    # The run properties of a paragraph mark begin with its revision marks.
    "w:pPr/w:rPr": f"w:ins? w:del? w:moveFrom? w:moveTo? {RUN_PROPERTIES_BASE} w:rPrChange?",
    "w:rPr": f"{RUN_PROPERTIES_BASE} w:rPrChange?",
    "w:fldChar": "w:fldData? w:ffData? w:numberingChange?",
    "w:drawing": "(wp:anchor|wp:inline)",
    "w:sectPr": "(w:headerReference|w:footerReference){0,6} w:footnotePr? w:endnotePr? w:type? w:pgSz? w:pgMar?"
    " w:paperSrc? w:pgBorders? w:lnNumType? w:pgNumType? w:cols? w:formProt? w:vAlign? w:noEndnote? w:titlePg?"
    " w:textDirection? w:bidi? w:rtlGutter? w:docGrid? w:printerSettings? w:sectPrChange?",
    # WordprocessingML: styles, numbering, settings, fonts.
    "w:styles": "w:docDefaults? w:latentStyles? w:style*",
    "w:docDefaults": "w:rPrDefault? w:pPrDefault?",
    "w:rPrDefault": "w:rPr?",
    "w:pPrDefault": "w:pPr?",
    "w:style": "w:name? w:aliases? w:basedOn? w:next? w:link? w:autoRedefine? w:hidden? w:uiPriority? w:semiHidden?"
    " w:unhideWhenUsed? w:qFormat? w:locked? w:personal? w:personalCompose? w:personalReply? w:rsid? w:pPr? w:rPr?"
    " w:tblPr? w:trPr? w:tcPr? w:tblStylePr*",
    "w:tblPr": "w:tblStyle? w:tblpPr? w:tblOverlap? w:bidiVisual? w:tblStyleRowBandSize? w:tblStyleColBandSize? w:tblW?"
    " w:jc? w:tblCellSpacing? w:tblInd? w:tblBorders? w:shd? w:tblLayout? w:tblCellMar? w:tblLook? w:tblCaption?"
    " w:tblDescription? w:tblPrChange?",
    "w:tblCellMar": "w:top? w:start? w:left? w:bottom? w:end? w:right?",
    "w:numbering": "w:numPicBullet* w:abstractNum* w:num* w:numIdMacAtCleanup?",
    "w:abstractNum": "w:nsid? w:multiLevelType? w:tmpl? w:name? w:styleLink? w:numStyleLink? w:lvl{0,9}",
    "w:lvl": "w:start? w:numFmt? w:lvlRestart? w:pStyle? w:isLgl? w:suff? w:lvlText? w:lvlPicBulletId? w:legacy?"
    " w:lvlJc? w:pPr? w:rPr?",
    "w:num": "w:abstractNumId w:lvlOverride{0,9}",
    "w:lvlOverride": "w:startOverride? w:lvl?",
    "w:settings": SETTINGS,
    # The schema's sixty-odd legacy layout switches come first; none is written.
    "w:compat": "w:compatSetting*",
    "w:fonts": "w:font*",
    "w:font": "w:altName? w:panose1? w:charset? w:family? w:notTrueType? w:pitch? w:sig? w:embedRegular? w:embedBold?"
    " w:embedItalic? w:embedBoldItalic?",
}

# Elements with attributes or text only.
LEAVES = """
    dc:title dc:subject dc:creator dc:description dc:identifier dc:language cp:category cp:contentStatus cp:keywords
    cp:lastModifiedBy cp:lastPrinted cp:revision cp:version dcterms:created dcterms:modified
    ep:Template ep:Manager ep:Company ep:Pages ep:Words ep:Characters ep:PresentationFormat ep:Lines ep:Paragraphs
    ep:Slides ep:Notes ep:TotalTime ep:HiddenSlides ep:MMClips ep:ScaleCrop ep:LinksUpToDate ep:CharactersWithSpaces
    ep:SharedDoc ep:HyperlinkBase ep:HyperlinksChanged ep:Application ep:AppVersion ep:DocSecurity
    vt:i1 vt:i2 vt:i4 vt:i8 vt:int vt:ui1 vt:ui2 vt:ui4 vt:ui8 vt:uint vt:r4 vt:r8 vt:decimal vt:lpstr vt:lpwstr vt:bstr
    vt:date vt:filetime vt:bool vt:cy vt:error vt:clsid
    p:sldSz p:notesSz p:restoredLeft p:restoredTop p:origin p:gridSpacing
    a:off a:chOff a:chExt a:sx a:sy a:prstDash a:miter a:round a:bevel a:noFill a:lin a:fillRect a:srcRect a:t
    a:latin a:ea a:cs a:sym a:font a:normAutofit a:noAutofit a:spAutoFit a:masterClrMapping a:spcPct a:spcPts
    a:buNone a:buChar a:buSzPct a:buSzPts a:buSzTx a:buFont a:buFontTx a:buClrTx
    a:tint a:shade a:comp a:inv a:gray a:alpha a:alphaOff a:alphaMod a:hue a:hueOff a:hueMod a:sat a:satOff a:satMod
    a:lum a:lumOff a:lumMod a:red a:redOff a:redMod a:green a:greenOff a:greenMod a:blue a:blueOff a:blueMod a:gamma
    a:invGamma
    wp:extent wp:effectExtent
    w:t w:instrText w:br w:tab w:cr w:footnoteRef w:endnoteRef w:separator w:continuationSeparator
    w:pStyle w:keepNext w:keepLines w:pageBreakBefore w:widowControl w:spacing w:ind w:jc w:ilvl w:numId
    w:top w:left w:bottom w:right w:start w:end w:tblInd
    w:rStyle w:rFonts w:b w:bCs w:i w:iCs w:color w:sz w:szCs w:u w:vertAlign w:lang
    w:headerReference w:footerReference w:pgSz w:pgMar w:pgNumType w:docGrid w:titlePg
    w:name w:basedOn w:next w:link w:uiPriority w:semiHidden w:unhideWhenUsed w:qFormat
    w:multiLevelType w:lvlText w:lvlJc w:numFmt w:abstractNumId w:startOverride
    w:displayBackgroundShape w:defaultTabStop w:evenAndOddHeaders w:compatSetting
"""
MODELS.update({name: EMPTY for name in LEAVES.split()})

PARTICLE = re.compile(r"(\([^)]*\)|[\w:]+)(\?|\*|\+|\{\d+,\d*\})?")


def parse(model):
    """The particles of a model: (names, least, most) each, most None for unbounded."""
    particles = []
    for m in PARTICLE.finditer(model):
        names = set(m.group(1).strip("()").split("|"))
        mark = m.group(2) or ""
        if mark == "?":
            least, most = 0, 1
        elif mark == "*":
            least, most = 0, None
        elif mark == "+":
            least, most = 1, None
        elif mark.startswith("{"):
            low, high = mark[1:-1].split(",")
            least, most = int(low), (int(high) if high else None)
        else:
            least, most = 1, 1
        particles.append((names, least, most))
    return particles


PARSED = {}


def model_of(parent, name):
    key = f"{parent}/{name}" if f"{parent}/{name}" in MODELS else name
    if key not in MODELS:
        return None
    if key not in PARSED:
        model = MODELS[key]
        if model == "ANY":
            PARSED[key] = "ANY"
        elif model.startswith("ALL "):
            PARSED[key] = ("ALL", set(model.split()[1:]))
        else:
            PARSED[key] = parse(model)
    return PARSED[key]


def short(tag):
    m = re.match(r"\{(.*)\}(.*)", tag)
    return f"{PREFIXES.get(m.group(1), m.group(1))}:{m.group(2)}" if m else tag


def out_of_order(name, child, children):
    return f"{child} out of order or repeated beyond its maxOccurs in {name} (children: {' '.join(children)})"


def check_children(name, model, children):
    """The first violation of the children against the model, or None."""
    if model == "ANY":
        return None
    if isinstance(model, tuple):
        seen = set()
        for child in children:
            if child not in model[1]:
                return f"{child} is no child of {name}"
            if child in seen:
                return f"{child} more than once in {name}"
            seen.add(child)
        return None
    at = 0
    for names, least, most in model:
        count = 0
        while at < len(children) and children[at] in names and (most is None or count < most):
            at += 1
            count += 1
        if count < least and at < len(children) and any(children[at] in other for other, _, _ in model):
            return out_of_order(name, children[at], children)
        if count < least:
            return f"{name} lacks {'|'.join(sorted(names))} (at least {least}) before {children[at] if at < len(children) else 'its end'}"
    if at < len(children):
        child = children[at]
        if any(child in names for names, _, _ in model):
            return out_of_order(name, child, children)
        return f"{child} is no child of {name}"
    return None


def walk(part, element, parent, problems):
    name = short(element.tag)
    model = model_of(parent, name)
    if model is None:
        problems.add(f"{part}: no content model for {name} (under {parent})")
        return
    children = [short(child.tag) for child in element]
    problem = check_children(name, model, children)
    if problem:
        problems.add(f"{part}: {problem}")
    for child in element:
        walk(part, child, name, problems)


def part_kind(path):
    """The part's path with its numbers left out, so that one fault in many slides is one line."""
    return re.sub(r"\d+(?=\.xml)", "N", path)


def check_package(path, problems):
    with zipfile.ZipFile(path) as package:
        for part in package.namelist():
            if not (part.endswith(".xml") or part.endswith(".rels")):
                continue
            root = ET.fromstring(package.read(part))
            walk(part_kind(part), root, "", problems)


def main(paths):
    problems = set()
    for path in paths:
        check_package(path, problems)
    print(json.dumps(sorted(problems), ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1:])
