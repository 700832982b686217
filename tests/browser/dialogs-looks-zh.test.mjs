// Screenshots of every bookmark and tag dialog in both themes, Chinese.
import { dialogLooks } from './lib/dialogs-looks.mjs';

dialogLooks('zh');
