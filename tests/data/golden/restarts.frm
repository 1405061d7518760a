****************************************************
*          PLEASE DO NOT EDIT THIS FORM!           *
* If you need to revise your answers, please rerun *
* GRELM.EXE rather than using an external editor.  *
* Our parsing software will reject edited forms.   *
***************Created by GRELM v.2.4***************
New Member Application
Jan de Vries

Keizersgracht 12
Amsterdam
Noord-Holland
1015 CX
+31 20 555 0101
+31 20 555 0102
The
Shanty
Harrow Falls
OH
(216) 555-0163
3
PCBoard
6 months to 1 year
HST: N
HU: N
HV: N
OT: N
300: Y
1200: Y
2400: Y
9600: N
V.32: Y
V.32B: Y
ER: Y
DC: N

