import { ArrowLeft } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { Button } from '../ui';

/** The way back to the AI assistant above the title of each AI page. */
export function BackToAiButton() {
  const { t } = useTranslation('common');
  const navigate = useNavigate();
  return (
    <Button variant="ghost" size="sm" className="-ml-2 mb-3" onClick={() => void navigate('/ai')}>
      <ArrowLeft aria-hidden className="h-4 w-4" />
      {t('actions.back')}
    </Button>
  );
}
