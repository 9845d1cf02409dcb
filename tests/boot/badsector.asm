; badsector.asm: an option ROM for the boot tests, a floppy with one bad
; sector. It hooks int 13h, and a request (functions 2 and 3, or 42h and
; 43h by LBA) that covers the chosen sector goes as the mode says:
;   0  misread: once a write that covers the sector succeeded, every
;      later read of it gives the sector with its first byte inverted,
;      as a medium that takes a write and keeps it wrong; reads before
;      that write are true, so that the boot is not touched
;   1  read error: every read of it transfers, inverts the sector's
;      first byte and fails with status 10h (a CRC error), AL the sectors
;      read before it, as a drive that reads up to a bad sector
;   2  once: the first read and the first write of it fail with status
;      4 (sector not found) and transfer nothing; later ones go through
; (QEMU's floppy controller gives zeros for a sector that its block
; layer fails to read and reports success, so a read error of the
; floppy can only be made here.)
;
; The chosen sector's LBA is the word at offset SECTOR_AT (0FFFFh: none)
; and the mode the byte at MODE_AT; the test writes both and then the
; last byte, which makes the sum of the ROM's bytes 0 as the BIOS
; checks. The ROM's state lives in vectors 60h to 63h, free for users.

bits 16
org 0

ROM_SIZE     equ 512
SECTOR_AT    equ 6
MODE_AT      equ 8
SECTORS      equ 18                 ; a 1.44 MB floppy's geometry
INT13        equ 0x13 * 4
OLD_VECTOR   equ 0x180              ; the BIOS's int 13h
ARMED        equ 0x184              ; mode 0: the sector was written
FAILED       equ 0x185              ; mode 2: bit 0 a read failed, bit 1 a write
FUNCTION     equ 0x186              ; the request's function
COVERS       equ 0x187              ; true when it covers the sector
HIT          equ 0x188              ; the sector's bytes in its buffer (far)
BEFORE       equ 0x18C              ; the sectors of the request before it

        db      0x55, 0xAA, ROM_SIZE / 512
        jmp     short init          ; the BIOS calls offset 3
        db      0
        dw      0xFFFF              ; SECTOR_AT: the chosen sector's LBA
        db      0                   ; MODE_AT

; The BIOS's far call: hooks int 13h once, however often it is called.
init:
        push    ds
        push    ax
        xor     ax, ax
        mov     ds, ax
        mov     ax, cs
        cmp     word [INT13], handler
        jne     .hook
        cmp     [INT13 + 2], ax
        je      .done
.hook:
        cli
        mov     ax, [INT13]
        mov     [OLD_VECTOR], ax
        mov     ax, [INT13 + 2]
        mov     [OLD_VECTOR + 2], ax
        mov     word [INT13], handler
        mov     [INT13 + 2], cs
        mov     word [ARMED], 0     ; ARMED and FAILED
        sti
.done:
        pop     ax
        pop     ds
        retf

; Goes on at the BIOS's handler with the stack as the int left it.
chain:
        sub     sp, 4
        push    bp
        mov     bp, sp
        push    ds
        push    ax
        xor     ax, ax
        mov     ds, ax
        mov     ax, [OLD_VECTOR]
        mov     [bp + 2], ax
        mov     ax, [OLD_VECTOR + 2]
        mov     [bp + 4], ax
        pop     ax
        pop     ds
        pop     bp
        retf

handler:
        cmp     dl, 0x80
        jae     chain
        cmp     ah, 0x02
        je      .mine
        cmp     ah, 0x03
        je      .mine
        cmp     ah, 0x42
        je      .mine
        cmp     ah, 0x43
        jne     chain
.mine:
        pusha
        push    es
        push    ds
        mov     bp, sp              ; [bp + 19]: the function
        call    covered             ; ES:DI the sector, CX the sectors before
        sbb     bl, bl
        not     bl                  ; true unless CF
        xor     ax, ax
        mov     ds, ax
        mov     [COVERS], bl
        mov     al, [bp + 19]
        mov     [FUNCTION], al
        mov     [HIT], di
        mov     [HIT + 2], es
        mov     [BEFORE], cx
        cmp     byte [COVERS], 0
        je      .call
        cmp     byte [cs:MODE_AT], 2
        jne     .call
        mov     al, [FUNCTION]      ; 2 and 42h read, 3 and 43h write
        and     al, 1
        inc     al                  ; bit 0 for a read, bit 1 for a write
        test    [FAILED], al
        jnz     .call
        or      [FAILED], al
        pop     ds
        pop     es
        popa
        mov     ax, 0x0400
        jmp     fail

.call:
        pop     ds
        pop     es
        popa
        pushf
        push    cs
        push    word .back
        jmp     chain
.back:
        jc      fail
        push    ds
        push    es
        push    di
        push    ax
        xor     ax, ax
        mov     ds, ax
        cmp     byte [COVERS], 0
        je      .true
        les     di, [HIT]
        mov     al, [FUNCTION]
        mov     ah, [cs:MODE_AT]
        test    al, 1
        jz      .read
        cmp     ah, 0
        jne     .true
        mov     byte [ARMED], 1
        jmp     .true
.read:
        cmp     ah, 1
        je      .error
        cmp     ah, 0
        jne     .true
        cmp     byte [ARMED], 0
        je      .true
        xor     byte [es:di], 0xFF
.true:
        pop     ax
        pop     di
        pop     es
        pop     ds
        sti
        clc
        retf    2
.error:
        xor     byte [es:di], 0xFF
        pop     ax
        mov     al, [BEFORE]
        mov     ah, 0x10
        pop     di
        pop     es
        pop     ds
        ; falls into fail

; Returns to the caller with CF set and the status in AH.
fail:
        sti
        stc
        retf    2

; Whether the request of the caller's registers (pusha's frame at bp)
; covers the chosen sector: ES:DI its place in the caller's buffer and
; CX the sectors before it, or CF set.
covered:
        mov     ax, [bp + 18]
        cmp     ah, 0x42
        jae     .packet
        xor     ah, ah              ; the count
        push    ax
        mov     al, cl              ; the cylinder: ch, and cl's bits 6, 7
        shr     al, 6
        mov     ah, al
        mov     al, ch
        shl     ax, 1               ; 2 * cylinder + head
        add     al, dh
        adc     ah, 0
        mov     dx, SECTORS
        mul     dx
        and     cx, 0x3F
        dec     cx
        add     ax, cx              ; the first sector's LBA
        pop     cx                  ; the count
        mov     di, bx
        jmp     .range
.packet:
        mov     cx, [si + 2]
        mov     ax, [si + 8]
        mov     di, [si + 4]
        mov     es, [si + 6]
.range:
        mov     dx, [cs:SECTOR_AT]
        sub     dx, ax              ; the chosen sector's index in the request
        cmp     dx, cx
        jae     .no
        mov     cx, dx
        mov     ax, es
        shl     dx, 5               ; 512 bytes are 32 paragraphs
        add     ax, dx
        mov     es, ax
        clc
        ret
.no:
        stc
        ret

        times ROM_SIZE - 1 - ($ - $$) db 0
        db      0                   ; the checksum, written by the test
