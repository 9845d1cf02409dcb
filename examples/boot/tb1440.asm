; tb1440: the boot sector of the example floppy.
;
; The BIOS loads this sector to 0000:7C00 and jumps to it with the boot
; drive in DL: a floppy drive, or a hard disk when the image is written
; to a hard disk or a USB stick. Block n of the disk is its sectors 2n
; and 2n + 1, counted from 0 (the logical block address, LBA). The first
; system area (blocks 0 to 16, sectors 0 to 33) holds this file followed
; at once by the compiled image, the second (blocks 17 to 32, sectors 34
; to 65) the image alone.
;
; It reads sectors 1 to 65 to 1000:0000 and on, one sector per call, so
; that no read crosses a track: with the extended read (int 13h AH = 42h)
; where the BIOS offers it (AH = 41h), else by cylinder, head and sector
; from the geometry that the BIOS reports for the drive (AH = 08h), never
; from the parameter block below. It compares the 16384 bytes of each
; area that make the image: the first area's bytes 512 to 16895 (sectors
; 1 to 32, at 1000:0000) with the second's bytes 0 to 16383 (sectors 34
; to 65, at 1420:0000). When they differ it sets COM1 to 9600 baud, 8N1,
; says so on the screen, COM1 and the debug console (port 0xE9), and waits
; up to 3 seconds for a key at the keyboard or COM1: "2" boots the second
; area, any other key or the end of the wait the first, and the key that
; chose is taken. When they are equal it boots the first area at once and
; leaves a waiting key alone.
;
; It copies the chosen area's 16 KiB to 0000:0500, the address the image
; was compiled for, and jumps to the image's entry point with DL = the
; boot drive and DH = the area booted (1 or 2). The entry point is the
; code address of the image's first word: the image begins with that
; word's header (link cell, length byte, name, length byte), so the code
; starts at 0x500 + 2 + 1 + n + 1, where n is the low seven bits of the
; byte at 0x502.
;
; A sector that cannot be read after three tries (the drive reset after
; each failure), or that lies past the geometry the BIOS reports, ends
; the boot with the text "tb1440: disk error" on the screen, COM1 and
; the debug console, and a write of 1 to port 0xF4, which ends an
; emulator that has an exit device there with status 3; elsewhere the
; machine halts. The code runs on an 8086.

bits 16
org 0x7C00

LOAD_SEGMENT    equ 0x1000          ; sector 1 lands at 1000:0000, sector n at
                                    ; (0x1000 + (n - 1) * 0x20):0000
FIRST_SEGMENT   equ LOAD_SEGMENT    ; the first area's sectors 1 to 32
SECOND_SEGMENT  equ LOAD_SEGMENT + (34 - 1) * 0x20 ; its sectors 34 to 65
LAST_SECTOR     equ 65              ; the second area's last
IMAGE_BASE      equ 0x500
IMAGE_SIZE      equ 16384
TRIES           equ 3
TICKS           equ 0x46C           ; the BIOS's timer count, 18.2 a second
WAIT_TICKS      equ 55              ; 3 seconds
COM1            equ 0x3F8

start:
        jmp     near boot_code      ; a jump of 3 bytes, which a BIOS looks
                                    ; for before a parameter block

; The BIOS parameter block of the 1.44 MB floppy, bytes 3 to 61: 2880
; sectors of 512 bytes, 18 a track, 2 heads. It has no FATs and no root
; directory, so no system finds a file system here to mount; the code
; reads none of it, and a BIOS may write its own geometry into it.
        db      "TAV 1.44"          ; 3: the maker's name
        dw      512                 ; 11: bytes per sector
        db      1                   ; 13: sectors per cluster
        dw      1                   ; 14: reserved sectors, this one
        db      0                   ; 16: FATs: none
        dw      0                   ; 17: root directory entries
        dw      2880                ; 19: sectors on the disk
        db      0xF0                ; 21: media: a 1.44 MB floppy
        dw      0                   ; 22: sectors per FAT
        dw      18                  ; 24: sectors per track
        dw      2                   ; 26: heads
        dd      0                   ; 28: hidden sectors before this one
        dd      0                   ; 32: sectors, 32-bit (the count above holds them)
        db      0                   ; 36: the drive number (the boot drive
                                    ; there once the code runs)
        db      0                   ; 37: reserved
        db      0x29                ; 38: the three fields below are there
        dd      0x31564154          ; 39: volume serial number
        db      "TAV        "       ; 43: volume label, 11 characters
        db      "        "          ; 54: file system: none, 8 blanks
%if $ - $$ != 62
%error "the parameter block does not end at byte 62"
%endif

; Reads the sector at LBA AX to packet_segment:0000, by LBA when
; geometry is 0, else by cylinder, head and sector from its sectors per
; track (low byte) and heads (high byte). Sectors 0 to 65 lie within
; cylinder 65 of any geometry, so no cylinder is above 255 and every
; division fits a byte, and a read past the geometry is the BIOS's
; error. Keeps AX; resets the
; drive after a failure and tries again, TRIES times in all.
read_sector:
        mov     bp, TRIES
.try:
        mov     es, [packet_segment]
        push    ax
        mov     cx, [geometry]
        jcxz    .extended
        div     cl                  ; AL = track, AH = sector - 1
        mov     cl, ah
        inc     cx                  ; sectors count from 1
        cbw                         ; AX = track, below 128
        div     ch                  ; AL = cylinder, AH = head
        mov     dh, ah
        mov     ch, al
        xor     bx, bx
        mov     ax, 0x0201          ; read one sector
        jmp     .call
.extended:
        mov     [packet_lba], ax
        mov     si, packet
        mov     ah, 0x42
.call:
        mov     dl, [drive]
        int     0x13
        jnc     .done
        dec     bp
        jz      disk_error
        xor     ax, ax              ; reset the drive (DL holds it still),
        int     0x13                ; then try again
        pop     ax
        jmp     .try
.done:
        pop     ax
        ret

disk_error:
        mov     si, failed
        call    announce
        mov     al, 1
        out     0xF4, al
.halt:
        cli
        hlt
        jmp     .halt

; Sets COM1 to 9600 baud, 8 bits, no parity, 1 stop bit, and says the
; text at SI, ended by 0, on the debug console, the screen and COM1.
announce:
        mov     ax, 0x00E3
        xor     dx, dx
        int     0x14
.put:
        lodsb
        or      al, al
        jz      .end
        out     0xE9, al
        push    ax
        mov     ah, 0x0E
        xor     bx, bx              ; page 0
        int     0x10
        mov     dx, COM1 + 5
.busy:
        in      al, dx              ; until the transmitter takes one
        test    al, 0x20
        jz      .busy
        pop     ax
        mov     dl, COM1 & 0xFF
        out     dx, al
        jmp     .put
.end:
        ret

boot_code:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 0x7C00          ; below the boot sector
        sti
        cld
        mov     [drive], dl

        mov     ah, 0x41            ; the extended functions?
        mov     bx, 0x55AA
        int     0x13
        jc      .geometry
        cmp     bx, 0xAA55
        jne     .geometry
        test    cl, 1               ; the packet functions, 42h among them
        jnz     .load               ; geometry stays 0: read by LBA
.geometry:
        mov     ah, 0x08
        mov     dl, [drive]
        int     0x13
        jc      disk_error
        mov     al, cl
        and     al, 0x3F            ; sectors per track, 1 to 63
        jz      disk_error
        mov     ah, dh
        inc     ah                  ; heads, 1 to 255
        mov     [geometry], ax

.load:
        mov     ax, 1               ; the LBA of the sector after this one
.next:
        call    read_sector
        add     word [packet_segment], 512 / 16
        inc     ax
        cmp     ax, LAST_SECTOR
        jbe     .next

        mov     ax, FIRST_SEGMENT
        mov     ds, ax
        mov     ax, SECOND_SEGMENT
        mov     es, ax
        xor     si, si
        xor     di, di
        mov     cx, IMAGE_SIZE / 2
        repe cmpsw
        push    ss                  ; DS = 0 again, the flags kept
        pop     ds
        je      boot_first

        mov     si, differ
        call    announce
        mov     bp, [TICKS]
.wait:
        mov     ah, 1               ; a key at the keyboard?
        int     0x16
        jz      .serial
        xor     ah, ah
        int     0x16
        jmp     .chosen
.serial:
        mov     dx, COM1 + 5        ; a character at COM1? (0xFF: no UART)
        in      al, dx
        cmp     al, 0xFF
        je      .clock
        test    al, 1
        jz      .clock
        mov     dl, COM1 & 0xFF
        in      al, dx
.chosen:
        cmp     al, '2'
        jne     boot_first
        mov     dh, 2
        mov     bx, SECOND_SEGMENT
        jmp     boot
.clock:
        mov     ax, [TICKS]
        sub     ax, bp
        cmp     al, WAIT_TICKS      ; checked well before 256 ticks
        jb      .wait

boot_first:
        mov     dh, 1
        mov     bx, FIRST_SEGMENT
; Copies the area at BX:0000 to 0000:0500 and runs it, DH = its number.
; The jump is a far return to 0000:entry, since the BIOS may have
; started this sector at 07C0:0000 as well as at 0000:7C00 (the code
; before it runs at either: its jumps and calls are relative).
boot:
        mov     dl, [drive]
        mov     ds, bx
        push    ss
        pop     es
        xor     si, si
        mov     di, IMAGE_BASE
        mov     cx, IMAGE_SIZE / 2
        rep movsw
        push    es
        pop     ds
        mov     al, [IMAGE_BASE + 2] ; the first word's length byte
        and     ax, 0x7F
        add     ax, IMAGE_BASE + 4
        push    es
        push    ax
        retf

failed  db "tb1440: disk error", 13, 10, 0
differ  db "tb1440: areas differ: 2 boots the second", 13, 10, 0

; The packet of the extended read: its size, one sector, to offset 0 of
; packet_segment, from the 64-bit LBA at packet_lba.
packet          db 16, 0
                dw 1, 0
packet_segment  dw LOAD_SEGMENT
packet_lba      dw 0                ; its bits 0 to 15; bits 16 to 63 are
geometry        dw 0                ; 0, as geometry is while the extended
                dw 0, 0             ; read is used
drive           equ 0x7C00 + 36     ; the parameter block's drive number
; The partition table, bytes 446 to 509, for a BIOS that boots the image
; as a hard disk (a USB stick): one entry, marked active, over the whole
; disk from sector 0, of type 0xDA (data, no file system), its first and
; last sectors given in the floppy's geometry (cylinder 0, head 0,
; sector 1; cylinder 79, head 1, sector 18).
%if $ - $$ > 446
%error "the code runs into the partition table"
%endif
        times 446 - ($ - $$) db 0
        db      0x80                ; active: the one booted
        db      0, 1, 0             ; first: head 0, sector 1, cylinder 0
        db      0xDA                ; data, no file system
        db      1, 18, 79           ; last: head 1, sector 18, cylinder 79
        dd      0                   ; the first sector's LBA
        dd      2880                ; sectors
        times 510 - ($ - $$) db 0
        dw      0xAA55
boot_end:
