; An option ROM of the boot tests that hooks int 13h to play a BIOS of
; fewer abilities than the emulator's:
;
;   -DONE_SECTOR   refuses every read or write of more than one sector
;                  (AH = 02h, 03h with AL > 1; 42h, 43h with a packet of
;                  more than one), with status 1 and the carry set
;   -DNO_EXTENDED  has no extended functions: AH = 41h to 48h are
;                  status 1 with the carry set, so that the drives are
;                  read by cylinder, head and sector alone
;
; Every other call goes to the BIOS's own handler. The BIOS runs the
; ROM's entry (offset 3) by a far call while it starts, with the ROM in
; writable memory: the entry keeps the old vector in the ROM itself and
; puts its own. The build fills the last byte so that the bytes sum to 0
; (romsum.sh).

bits 16
org 0

        db      0x55, 0xAA          ; an option ROM
        db      1                   ; of one 512-byte block
        jmp     init

old13   dd      0

init:
        push    ax
        push    ds
        xor     ax, ax
        mov     ds, ax
        mov     ax, [0x13 * 4]
        mov     [cs:old13], ax
        mov     ax, [0x13 * 4 + 2]
        mov     [cs:old13 + 2], ax
        cli
        mov     word [0x13 * 4], int13
        mov     [0x13 * 4 + 2], cs
        sti
        pop     ds
        pop     ax
        retf

int13:
%ifdef ONE_SECTOR
        cmp     ah, 0x02
        je      .count
        cmp     ah, 0x03
        je      .count
        cmp     ah, 0x42
        je      .packet
        cmp     ah, 0x43
        je      .packet
%endif
%ifdef NO_EXTENDED
        cmp     ah, 0x41
        jb      .bios
        cmp     ah, 0x48
        jbe     .refuse
%endif
.bios:
        jmp     far [cs:old13]
%ifdef ONE_SECTOR
.count:
        cmp     al, 1
        jbe     .bios
        jmp     .refuse
.packet:
        cmp     word [si + 2], 1
        jbe     .bios
%endif
; Status 1 (a request the BIOS does not take), the carry set in the
; flags that iret restores.
.refuse:
        mov     ah, 1
        push    bp
        mov     bp, sp
        or      byte [bp + 6], 1
        pop     bp
        iret

        times 511 - ($ - $$) db 0
        db      0                   ; the checksum, filled by the build
