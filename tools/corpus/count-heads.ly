% Counts the note heads each voice engraves outside grace time and prints
% "heads N" per voice when it ends: the generator's test adds the sum up
% against the notes of its model.
#(define (count-heads context)
   (let ((heads 0))
     (make-engraver
      (acknowledgers
       ((note-head-interface engraver grob source-engraver)
        (if (zero? (ly:moment-grace (ly:context-current-moment context)))
            (set! heads (1+ heads)))))
      ((finalize engraver)
       (ly:message "heads ~a" heads)))))

\layout { \context { \Voice \consists #count-heads } }
