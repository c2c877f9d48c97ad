; The instruction mix of the emulated-instructions-per-second benchmark: decimal formatting
; (DIV, PUSH/POP, LOOP, stores) as the plotter module does it, and a table walk with loads,
; shifts, read-modify-write and conditional jumps. Entered far; returns with RETF.
        bits 16
        cpu 186
        org 0

entry:  push bp
        push si
        push di
        push ds
        push cs
        pop ds
        mov cx, 1000
outer:  push cx
        mov ax, cx
        mov di, digits
        call put_decimal
        mov si, table
        xor bx, bx
        mov dx, 16
sum:    lodsw
        add bx, ax
        shl ax, 1
        xor [si-2], ax
        cmp bx, 8000h
        jb .low
        sub bx, 1234
.low:   dec dx
        jnz sum
        mov [total], bx
        pop cx
        loop outer
        pop ds
        pop di
        pop si
        pop bp
        retf

put_decimal:
        mov bx, 10
        xor cx, cx
.split: xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz .split
.emit:  pop ax
        add al, '0'
        mov [di], al
        inc di
        loop .emit
        ret

digits: times 8 db 0
total:  dw 0
table:  times 16 dw 1234
