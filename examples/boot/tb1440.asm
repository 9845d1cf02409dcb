; tb1440: the boot sector of the example floppy.
;
; The BIOS loads this sector to 0000:7C00 and jumps to it with the boot
; drive in DL. The first system area of the disk (blocks 0 to 16, sectors
; 0 to 33) holds this file followed at once by the compiled image. The boot
; sector reads sectors 1 to 33 to 0000:7E00, right behind itself, so the
; whole area lies at 0000:7C00 to 0000:BFFF and the image starts at
; 7C00 + the length of this file (IMAGE_SOURCE below). It copies 16 KiB
; from there to 0000:0500, the address the image was compiled for, and
; jumps to the image's entry point with DL still holding the boot drive.
;
; The entry point is the code address of the image's first word: the image
; begins with that word's header (link cell, length byte, name, length
; byte), so the code starts at 0x500 + 2 + 1 + n + 1, where n is the low
; seven bits of the byte at 0x502.
;
; A sector that cannot be read after three tries ends the boot with the
; text "tb1440: disk error" on the screen and on the debug console (port
; 0xE9), and a write of 1 to port 0xF4, which ends an emulator that has an
; exit device there with status 3; elsewhere the machine halts.

bits 16
org 0x7C00

SECTORS_PER_TRACK equ 18
HEADS             equ 2
AREA_SECTORS      equ 34            ; blocks 0 to 16
LOAD_BUFFER       equ 0x7E00        ; sectors 1 to 33 land here, up to 0xC000
IMAGE_BASE        equ 0x500
IMAGE_SIZE        equ 16384
IMAGE_SOURCE      equ 0x7C00 + (boot_end - start)
TRIES             equ 3

start:
        jmp     0:main              ; run with CS = 0, whatever the BIOS chose

main:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, 0x7C00          ; below the boot sector, above the image
        sti
        cld
        mov     [drive], dl

        mov     bx, LOAD_BUFFER
        mov     ax, 1               ; LBA of the sector after this one
.load:
        call    read_sector
        add     bx, 512
        inc     ax
        cmp     ax, AREA_SECTORS
        jb      .load

        mov     si, IMAGE_SOURCE
        mov     di, IMAGE_BASE
        mov     cx, IMAGE_SIZE / 2
        rep movsw

        mov     al, [IMAGE_BASE + 2]  ; the first word's length byte
        and     ax, 0x7F
        add     ax, IMAGE_BASE + 4
        mov     dl, [drive]
        jmp     ax

; Reads the sector at LBA AX into ES:BX, one sector per call so that no
; read crosses a track (sector = LBA mod 18 + 1, head = LBA / 18 mod 2,
; cylinder = LBA / 36). Keeps AX and BX; resets the drive between tries.
read_sector:
        mov     di, TRIES
.try:
        push    ax
        xor     dx, dx
        mov     cx, SECTORS_PER_TRACK
        div     cx                  ; AX = track, DX = sector in the track
        mov     cl, dl
        inc     cl                  ; sectors count from 1
        mov     dh, al
        and     dh, HEADS - 1       ; head
        shr     ax, 1
        mov     ch, al              ; cylinder
        mov     dl, [drive]
        mov     ax, 0x0201          ; read one sector
        int     0x13
        pop     ax
        jnc     .done
        dec     di
        jz      disk_error
        push    ax
        xor     ax, ax              ; reset the drive, then try again
        mov     dl, [drive]
        int     0x13
        pop     ax
        jmp     .try
.done:
        ret

disk_error:
        mov     si, message
.put:
        lodsb
        or      al, al
        jz      .stop
        out     0xE9, al
        mov     ah, 0x0E
        mov     bx, 0x0007
        int     0x10
        jmp     .put
.stop:
        mov     al, 1
        out     0xF4, al
.halt:
        cli
        hlt
        jmp     .halt

message db "tb1440: disk error", 13, 10, 0
drive   db 0

        times 510 - ($ - $$) db 0
        dw      0xAA55
boot_end:
