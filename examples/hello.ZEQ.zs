.zeq
magic "YAVU"
moduleName "hello"
descWord 0x1
checksum auto
flags8 0x4
vcnt auto
ndeps auto
procTabImg procs
var 8
p0:  ; 0x138
    212 0xfa
    142 imm 3
    61 0x0
L145:  ; 0x145
    45 0x0
    205 table 1, L1b2, L178, L188, L198
L178:  ; 0x178
    140 data "one \0"
    207 jump L1a1
L188:  ; 0x188
    140 data "two \0"
    207 jump L1a1
L198:  ; 0x198
    140 data "three \0"
L1a1:  ; 0x1a1
    141 0x1
    195
    45 0x0
    173
    61 0x0
    224 jump L145
L1b2:  ; 0x1b2
    237 0x1
    80
p1:  ; 0x1b5
    212 0xfa
    140 data "\r\n\0"
    141 0x1
    195
    133 0x0
    .align 8
procs:  ; 0x1c8
    proc p0
    proc p1
    dep "Console"
