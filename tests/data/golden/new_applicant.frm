****************************************************
*          PLEASE DO NOT EDIT THIS FORM!           *
* If you need to revise your answers, please rerun *
* GRELM.EXE rather than using an external editor.  *
* Our parsing software will reject edited forms.   *
***************Created by GRELM v.2.4***************
New Member Application
Marta Kessler
Tom Kessler
418 Birch Lane
Harrow Falls
OH
44012
(216) 555-0147
(216) 555-0190
The
Shanty
Harrow Falls
OH
(216) 555-0163
2
PCBoard
2 to 3 years
HST: Y
HU: N
HV: N
OT: N
300: Y
1200: Y
2400: Y
9600: Y
V.32: N
V.32B: N
ER: Y
DC: Y
Two nodes of PCBoard, QWK mail and local files
