****************************************************
*          PLEASE DO NOT EDIT THIS FORM!           *
* If you need to revise your answers, please rerun *
* GRELM.EXE rather than using an external editor.  *
* Our parsing software will reject edited forms.   *
***************Created by GRELM v.2.4***************
Vendor Application
Rosa Vandermeer
Kit Vandermeer
77 Mill Street
Greenport
NY
11944
(631) 555-0110
(631) 555-0111
 
QuillMail Support and Offline Reader Exchange of Long Island
Greenport
NY
(631) 555-0177
1
Wildcat!
6 months to 1 year
HST: YES
HU: N
HV: N
OT: Y
300: Y
1200: Y
2400: Y
9600: Y
V.32: Y
V.32B: Y
ER: Y
DC: Y

QuillMail offline reader 2.1
