; PENPLOT.VEC: the vector device module for HP-GL pen plotters.
;
; Image layout: a jump to vec_init at offset 0, a jump to vec_plot at offset 3 and the kind
; byte 2 at offset 6. Both entries are called far with their arguments pushed in the order
; listed (a far pointer as segment, then offset) and remove them on return. The module keeps
; the caller's DS, SI, DI and BP, and calls the output routine with DS as it found it.
;
;   vec_init (init string, output routine): keeps the output routine, sends the init string.
;   vec_plot (x, y, prefix): sends the prefix, then the point as "x,y" in unsigned decimal:
;   both in one counted string when the prefix has at most four characters (the plotter's
;   strings are such) and lies off the ends of its segment, else the prefix, then the point.
;
; vec_plot runs once per plotted point, so it is written for few instructions: the point is
; built around a fixed comma, x right-aligned before it and y after it, so every digit store
; has a fixed address and the counted string simply starts where x does. Digits come two at a
; time from a table of the pairs "00".."99", indexed by twice the pair's value; dividing twice
; the value by 200 gives the upper digits and that index in one DIV. There is a straight-line
; path for each digit count of y, each followed by its own copy of the x code, so the length
; of the string is a constant on every path. A short prefix goes right before x: the four
; bytes that end with its last character are copied there whatever its length (those before
; its first character are not sent), and the count byte is put before its first character.

        bits 16
        cpu 8086
        org 0

        jmp near vec_init
        jmp near vec_plot
        db 2                            ; kind: vector module

output: dw 0, 0                         ; output routine, offset then segment
return: dw 0, 0                         ; vec_plot's return address, offset then segment
prefix: dw 0, 0                         ; vec_plot's prefix, offset then segment
        db 0, 0, 0
empty:  db 0                            ; an empty counted string

; The point: up to five digits of x, a short prefix and the count byte before the comma, up to
; five digits of y after it.
        times 10 db 0
comma:  db ','
        times 5 db 0

pairs:
%assign n 0
%rep 100
        db '0' + n / 10, '0' + n % 10
%assign n n + 1
%endrep

; Stack after the entry's PUSH BP: [bp+2] return address (4 bytes), then the arguments,
; the last pushed nearest.
vec_init:
        push bp
        mov bp, sp
        mov ax, [bp+6]                  ; output routine offset
        mov [cs:output], ax
        mov ax, [bp+8]                  ; output routine segment
        mov [cs:output+2], ax
        push word [bp+12]               ; init string segment
        push word [bp+10]               ; init string offset
        call far [cs:output]
        pop bp
        retf 8

; Digit writers: AX holds the value (which has exactly that many digits), BH is 0 and CL is
; 200. They leave AX, BL and DX changed.
%macro put1 1
        add al, '0'
        mov [cs:%1], al
%endmacro

%macro put2 1
        shl ax, 1
        mov bx, ax
        mov ax, [cs:bx+pairs]
        mov [cs:%1], ax
%endmacro

%macro put3 1
        shl ax, 1
        div cl                          ; AL: hundreds, AH: twice the last two digits
        mov bl, ah
        mov dx, [cs:bx+pairs]
        mov [cs:%1+1], dx
        add al, '0'
        mov [cs:%1], al
%endmacro

%macro put4 1
        shl ax, 1
        div cl                          ; AL: first two digits, AH: twice the last two
        mov bl, ah
        mov dx, [cs:bx+pairs]
        mov [cs:%1+2], dx
        mov bl, al
        add bl, bl
        mov ax, [cs:bx+pairs]
        mov [cs:%1], ax
%endmacro

%macro put5 1
        xor dx, dx
        shl ax, 1
        rcl dx, 1
        mov bl, 200
        div bx                          ; AX: first three digits, DX: twice the last two
        mov bl, dl
        mov dx, [cs:bx+pairs]
        mov [cs:%1+3], dx
        put3 %1
%endmacro

; Calls %1 (a digit count n, 1 to 5) with the digit count of AX, a value from 0 to 65535;
; the same dispatch under two names, one for y and one for the x inside each y path.
%macro digits_of_y 1
        cmp ax, 1000
        jb %%below1000
        cmp ax, 10000
        jae %%five
        %1 4
%%five:
        %1 5
%%below1000:
        cmp ax, 100
        jb %%below100
        %1 3
%%below100:
        cmp ax, 10
        jb %%one
        %1 2
%%one:
        %1 1
%endmacro

%macro digits_of_x 1
        cmp ax, 1000
        jb %%below1000
        cmp ax, 10000
        jae %%five
        %1 4
%%five:
        %1 5
%%below1000:
        cmp ax, 100
        jb %%below100
        %1 3
%%below100:
        cmp ax, 10
        jb %%one
        %1 2
%%one:
        %1 1
%endmacro

; One path of x: writes x from AX (%1 digits) before the comma, the prefix (at most four
; characters) before x, and sends them with the point, whose y (LEN_Y digits) is already
; written.
%macro x_case 1
        les bx, [cs:prefix]
        xor cx, cx
        mov cl, [es:bx]
        add bx, cx                      ; the prefix's last character
        mov dx, [es:bx-3]
        mov [cs:comma-%1-4], dx
        mov dx, [es:bx-1]
        mov [cs:comma-%1-2], dx
        mov bx, comma-%1-1
        sub bx, cx                      ; the count byte
        add cl, %1+1+LEN_Y
        mov [cs:bx], cl
        push cs
        push bx
        xor bx, bx
        mov cl, 200
        put%1 comma-%1
        call far [cs:output]
        jmp far [cs:return]
%endmacro

%macro y_case 1
        put%1 comma+1
  %assign LEN_Y %1
        pop ax                          ; x
        digits_of_x x_case
%endmacro

; Entered with the return address on top and the prefix pointer under it. The return address
; and the prefix pointer are kept aside and the arguments are popped, so the exit is a far
; jump to the return address. A long prefix goes out first, on its own, and an empty one
; takes its place before x; so does one within three bytes of its segment's start or 15 of its
; end, where a word read of its bytes would cross the segment's end (which an 80286 or later
; refuses).
vec_plot:
        pop word [cs:return]
        pop word [cs:return+2]
        pop word [cs:prefix]
        pop word [cs:prefix+2]
        les bx, [cs:prefix]
        cmp byte [es:bx], 4
        ja long_prefix
        mov ax, bx                      ; and the words read around it inside its segment
        sub ax, 3
        cmp ax, 0FFEDh
        jbe short_prefix
long_prefix:
        push es
        push bx
        call far [cs:output]            ; the prefix
        mov word [cs:prefix], empty
        mov [cs:prefix+2], cs
short_prefix:
        xor bx, bx
        mov cl, 200
        pop ax                          ; y
        digits_of_y y_case
