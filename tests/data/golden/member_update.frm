****************************************************
*          PLEASE DO NOT EDIT THIS FORM!           *
* If you need to revise your answers, please rerun *
* GRELM.EXE rather than using an external editor.  *
* Our parsing software will reject edited forms.   *
***************Created by GRELM v.2.4***************
Member Update Application
Jan de Vries

Keizersgracht 12
Amsterdam
Noord-Holland
1015 CX
+31 20 555 0101
+31 20 555 0102
tm
The Dutch Harbour (tm)
Amsterdam
NH
+31 20 555 0199
4
RemoteAccess
More than 5 years
HST: N
HU: N
HV: N
OT: N
300: Y
1200: Y
2400: Y
9600: N
V.32: 
V.32B: 
ER: Y
DC: N
Dutch PCBoard and RemoteAccess support, FidoNet and Zor
Zorva Hub 12
